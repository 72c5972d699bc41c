#pragma once

#include <span>
#include <string>

// Shared modules that the program carries inside itself.
namespace launcher::platform {

// Loads a shared module from its image in memory and answers its handle, or nullptr with
// *error saying why not. name labels it for the system's tools. The module stays loaded until
// the process ends.
void* LoadModuleImage(std::span<const unsigned char> image, const char* name, std::string* error);

// The address of what the module exports under symbol, or nullptr.
void* ModuleSymbol(void* module, const char* symbol);

}  // namespace launcher::platform
