# Read by ctest after the test lists: the tests of the Windows programs that
# cannot run under Wine, each with its reason; they show as "Not Run
# (Disabled)". Tests that need X11 or POSIX calls to build at all are left out
# in their sources (#ifndef _WIN32) and in CMakeLists.txt.
set(_not_on_windows
  # std::filesystem::create_symlink: Wine makes no symbolic links.
  "FxRenderTool.RefusesToReportAWrongResultAsSuccess"
  # Debian's plug-ins (ZaMaximX2, Kars) are Linux libraries, and the tools
  # look them up in the Linux folders, which Wine shows as drive Z:.
  "FxRenderTool.APluginGivenByNameIsFoundInThePluginFolders"
  "SynthRenderTool.AnInstrumentGivenByNameIsFoundInThePluginFolders"
  # Two of its cases need ZamComp (a Linux library) and again's
  # moduleinfo.json, from which synthrender tells an effect: the Windows
  # sample bundles are built without one (SMTG_CREATE_MODULE_INFO=OFF).
  "SynthRenderTool.ExitCodesSayWhatWentWrong"
  # Half of its cases are Debian's Linux plug-ins and a POSIX signal.
  "ScanTool.DescribesEachPluginOrSaysWhyNot"
  # Runs /usr/bin/env, and lists Kars (a Linux library).
  "ScanTool.JsonListsEveryPluginOfTheFoldersNamedByTheEnvironment"
  # Wine's server runs the high-resolution timer of a sub-millisecond wait
  # in millisecond steps once another process has come and gone (300 us
  # waits took 1.1-1.2 ms after the test that starts a child, 330 us alone).
  "WordWakeTest.AWaitShorterThanAMillisecondEndsBeforeTheMillisecond"
)
foreach(_test IN LISTS _not_on_windows)
  set_tests_properties("${_test}" PROPERTIES DISABLED TRUE)
endforeach()
