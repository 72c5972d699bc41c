/*
 * Appends fixed suffixes to build a download's partial and validator names, and recognises such
 * names again by their last component's ending.
 */
#include "net/PartialDownload.h"

namespace launcher {
namespace {

constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kValidatorSuffix = ".validator";

}  // namespace

std::filesystem::path PartialPathFor(const std::filesystem::path& target) {
    std::filesystem::path partial = target;
    partial += kPartialSuffix;
    return partial;
}

std::filesystem::path ValidatorPathFor(const std::filesystem::path& partial) {
    std::filesystem::path validator = partial;
    validator += kValidatorSuffix;
    return validator;
}

bool IsPartialDownloadName(std::string_view name) {
    // Without a "/", npos + 1 wraps to 0 and the whole name is examined; "x/a.partial.validator"
    // reduces to "a.partial".
    std::string_view last = name.substr(name.find_last_of('/') + 1);
    if (last.ends_with(kValidatorSuffix)) {
        last.remove_suffix(kValidatorSuffix.size());
    }
    return last.ends_with(kPartialSuffix);
}

}  // namespace launcher
