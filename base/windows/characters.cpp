// The system's character types, which it keeps for UTF-16 code units: a code point beyond them
// counts as printable.
#include <windows.h>

#include "base/utf8.h"

namespace ks {

bool system_counts_printable(char32_t code_point) {
    if (code_point > 0xFFFF)
        return true;
    const wchar_t unit = static_cast<wchar_t>(code_point);
    WORD type = 0;
    return ::GetStringTypeW(CT_CTYPE1, &unit, 1, &type) && (type & C1_DEFINED) &&
           !(type & C1_CNTRL);
}

}  // namespace ks
