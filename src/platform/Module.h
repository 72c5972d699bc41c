#pragma once

#include <span>
#include <string>

// Shared modules that the program carries inside itself.
namespace launcher::platform {

// Loads a shared module from its image in memory and answers its handle, or nullptr with
// *error saying why not. name labels it for the system's tools. The module stays loaded until
// the process ends. image is the program's own read-only data: where the module is loaded
// from a copy, the pages of image are given back once copied (they are read again from the
// program's file should they be read again).
void* LoadModuleImage(std::span<const unsigned char> image, const char* name, std::string* error);

// The address of what the module exports under symbol, or nullptr.
void* ModuleSymbol(void* module, const char* symbol);

}  // namespace launcher::platform
