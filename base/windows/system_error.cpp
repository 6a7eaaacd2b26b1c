#include "base/windows/system_error.h"

#include <windows.h>

#include "base/text.h"

namespace ks::windows {

namespace {

constexpr std::string_view code_prefix = "Windows error ";

}  // namespace

// The code goes with the text, so that whoever reports the failure later names the call that
// failed and not whatever the thread has called since.
Failure error_text(unsigned long code) {
    std::string text = std::system_category().message(static_cast<int>(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    const std::string code_text = fmt::format("{}{}", code_prefix, code);
    return Failure(text.empty() ? code_text : fmt::format("{} ({})", text, code_text));
}

std::optional<unsigned long> error_code_in(std::string_view failure) {
    const std::size_t opening = failure.rfind(code_prefix);
    if (opening == failure.npos)
        return std::nullopt;
    const std::string_view rest = failure.substr(opening + code_prefix.size());
    return parse_integer<unsigned long>(rest.substr(0, rest.find_first_not_of("0123456789")));
}

Failure last_error() { return error_text(::GetLastError()); }

std::wstring wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
    return text;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

}  // namespace ks::windows
