/*
 * Writes an executable desktop entry whose Exec line starts the launcher with --play. The
 * launcher's path is escaped twice, and the order matters: exec_argument() first makes it one
 * argument of the command line, then entry_value() escapes the whole line as a string of the file,
 * which a reader undoes first. The Path line is no command line and gets the second step only.
 */
#include "launcher/play/shortcut.h"

#include "base/text.h"

namespace ks::launcher {
namespace {

// Characters that make an argument need quotes, and those that need a backslash inside them.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view escaped_in_quotes = "\"`$\\";

// A string value of a desktop entry: backslashes and line breaks are escaped once more.
std::string entry_value(std::string_view text) {
    std::string value;
    for (const char c : text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

}  // namespace

// A percent sign starts a field code in an Exec line, so it is doubled, quoted or not. /opt/my app
// becomes "/opt/my app" in quotes, and a$b becomes "a\$b", whose backslash entry_value() then
// doubles.
std::string exec_argument(std::string_view argument) {
    std::string word;
    for (const char c : argument) {
        if (c == '%')
            word += "%%";
        else
            word += c;
    }
    // An empty argument goes on to be quoted, since without the quotes it would vanish from the
    // line.
    if (!word.empty() && word.find_first_of(reserved) == std::string::npos)
        return word;
    std::string quoted = "\"";
    for (const char c : word) {
        if (escaped_in_quotes.contains(c))
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

ShortcutResult create_desktop_shortcut(const Path& desktop, const Path& launcher) {
    if (desktop.empty())
        return {false, "The system names no desktop folder"};
    const std::string exec =
        entry_value(fmt::format("{} --play", exec_argument(launcher.string())));
    const std::string text = fmt::format(
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kestrel\n"
        "Comment=Starts the game without the launcher's screens\nExec={}\nPath={}\n"
        "Terminal=false\nCategories=Game;\n",
        exec, entry_value(launcher.parent_path().string()));
    const Path file = desktop / "Kestrel.desktop";
    if (!replace_text(file, text))
        return {false, "Could not write to the desktop folder"};
    std::error_code error;
    // Adds the execute bits to whatever permissions the file was written with; the read and write
    // bits stay.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, error);
    if (error)
        return {false, "Could not write to the desktop folder"};
    return {true, "On your desktop now"};
}

}  // namespace ks::launcher
