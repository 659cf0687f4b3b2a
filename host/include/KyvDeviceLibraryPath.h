// KyvDeviceLibraryPath: the loader search path that holds the simulated device's vendor library folders.
#pragma once

#include <string>

namespace kyv {
namespace KyvDeviceLibraryPath {

// A phone carries the libraries the code opens by bare file name (vendor
// libraries, plug-ins opened by name) in a folder its dynamic loader
// searches. Here they lie in their folders of the build tree, which the
// loader searches only when LD_LIBRARY_PATH names them: each test suite names
// just what it may find, and a program playing the device names them all.

// The search path (a colon-separated folder list, as LD_LIBRARY_PATH holds)
// made of current, unchanged and first, followed by every folder of folders
// (colon-separated; empty entries ignored) that current does not hold yet,
// each once. current itself when it holds them all.
std::string withFolders(const std::string& current, const std::string& folders);

// Main thread, before any other thread starts. The loader reads
// LD_LIBRARY_PATH once, when the process starts: when it lacks one of
// folders, this sets it with withFolders and starts the program again in
// this process (argv as given), which then finds them all and returns from
// here. Returns when nothing is missing, or after a line on stderr when the
// program cannot be started again (libraries opened by name are then not
// found).
void restartWithFolders(char** argv, const std::string& folders);

}  // namespace KyvDeviceLibraryPath
}  // namespace kyv
