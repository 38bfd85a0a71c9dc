#pragma once

#include <string>

/// Lets a plug-in be given by name as well as by path: a word that names no
/// file and holds no folder separator is looked up in the plug-in folders
/// (see PluginFolders) as a bundle or library of that name, case aside
/// ("ZaMaximX2" finds ZaMaximX2.vst3; "Kars" finds Kars-vst.so or Kars.so).
class PluginByName {
public:
    /// The path for `given`: `given` made absolute when it is a path or names a file,
    /// else the first match of `format` ("vst3" or "vst2"), else `given`
    /// unchanged (loading it then fails with the usual message).
    static std::string resolve(const std::string& given, const std::string& format);

    /// `path` resolved against the current folder; empty stays empty.
    static std::string absolute(const std::string& path);
};
