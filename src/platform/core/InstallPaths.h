#pragma once
// Where the files the shell ships with are: in an installed SDK, beside the
// library the code runs from (<prefix>/lib/libmanna.so finds
// <prefix>/share/manna/...), so a prefix can be moved; otherwise in the tree
// it was built from. Any thread.

#include <string>

namespace manna::core {

// The built-in resources: the default of engine.resourcesFolder.
std::string DefaultResourcesFolder();
// The reference native host's jar: the default of host.classPath.
std::string DefaultHostJar();

}  // namespace manna::core
