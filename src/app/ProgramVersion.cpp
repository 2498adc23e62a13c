#include "app/ProgramVersion.h"

std::u16string ProgramFileVersion() {
    // The version-resource reader is not part of the build yet.
    return {};
}
