#pragma once

#include <juce_core/juce_core.h>

#include <string>

/// A path as the user gave it (UTF-8), taken from the current folder.
class UserPath {
public:
    static juce::File resolve(const std::string& path);
};
