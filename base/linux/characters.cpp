// The C library's tables of its UTF-8 locale.
#include <locale.h>
#include <wctype.h>

#include "base/utf8.h"

namespace ks {

bool system_counts_printable(char32_t code_point) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return !unicode || iswprint_l(code_point, unicode);
}

}  // namespace ks
