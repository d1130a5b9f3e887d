// Every user-facing text, in English and Korean. Texts never end with a line
// feed; callers add one where needed.
#pragma once

#include "i18n/i18n.hpp"

namespace i18n {

inline constexpr Entry kCatalogue[] = {
    {"root.short", "Kestrow infrastructure management CLI", "Kestrow 인프라 관리 CLI"},
};

}  // namespace i18n
