// The desktop front end's entry point when the program loads it as a module.

#include "ui/Desktop.h"

extern "C" __attribute__((visibility("default"))) int LauncherRunDesktop(
    int* argc, char** argv, const std::vector<std::string>* arguments) {
    return launcher::ui::RunDesktop(*argc, argv, *arguments);
}
