// The SDK's functions on small values: result codes, error codes, language codes and addresses.
#include "services/app/codes.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

bool is_success(ResultCode result) { return result == ResultCode::success; }

bool is_failure(ResultCode result) { return !is_success(result); }

// The category alone decides; the rest of the code is not looked at.
bool is_valid(const ErrorCode& code) { return code.category != 0; }

bool is_same_language(const LanguageCode& a, const LanguageCode& b) { return a == b; }

// The first part becomes the highest byte: 1, 2, 3, 4 gives 0x01020304. `a` is widened to unsigned
// before its shift because a byte is promoted to int, where 200 << 24 would reach the sign bit;
// the other parts stay below it.
std::uint32_t make_ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t{a} << 24 | b << 16 | c << 8 | d;
}

// The module and description getters are the core functions themselves, so the game and the host
// split a result code alike.
constexpr host_handler_entry handlers[] = {
    {"nnResultIsSuccess", handler<is_success>},
    {"nnResultIsFailure", handler<is_failure>},
    {"nnResultGetModule", handler<core::result_module>},
    {"nnResultGetDescription", handler<core::result_description>},
    {"nn::err::ErrorCode::GetInvalidErrorCode", returns<0>},
    {"nn::err::ErrorCode::IsValid", handler<is_valid>},
    {"nn::settings::operator==(nn::settings::LanguageCode const&, nn::settings::LanguageCode "
     "const&)",
     handler<is_same_language>},
    {"nn::ldn::MakeIpv4Address", handler<make_ipv4_address>},
};

}  // namespace

core::HandlerTable value_handlers() { return handlers; }

}  // namespace ks::app
