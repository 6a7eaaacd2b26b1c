/*
 * Turns the game's events into messages for the front end. Events enter through
 * achievements_event, which holds client_mutex while the Client handles them, and are dropped
 * while there is no client. The Client makes one connection attempt, on a frame tick or on an
 * earlier event that needs it, and from then on each tick reads the front end's messages and now
 * and then sends the player's whereabouts. A list from the front end becomes the Rules object,
 * which answers it.
 */
#include "services/achievements/achievements.h"

#include <algorithm>
#include <mutex>

#include "base/env.h"
#include "core/trace.h"
#include "games/orrin/runtime/progress_names.h"
#include "platform/local_socket.h"
#include "services/achievements/rules.h"

namespace ks::achievements {
namespace {

constexpr int protocol_version = 1;

// In frame ticks.
constexpr std::uint64_t connect_tick = 300;
constexpr std::uint64_t presence_period = 64;
constexpr std::uint64_t save_load_cooldown = 180;

std::string presence_text(std::int32_t chapter, std::uint32_t difficulty, std::int32_t section) {
    const auto* const row = std::ranges::find(orrin::chapters, chapter, &orrin::Chapter::number);
    // A chapter number without a row counts as the menus. Otherwise the text grows by the parts
    // that are known, as in "Name - Section 2 (Difficulty)".
    if (row == std::end(orrin::chapters))
        return "In the menus";
    std::string text = row->name;
    if (section > 0)
        text += fmt::format(" - Section {}", section);
    // The signed difficulty arrives here as unsigned, so -1 becomes 4294967295 and this one bound
    // rejects it too.
    if (difficulty < std::size(orrin::difficulty_names))
        text += fmt::format(" ({})", orrin::difficulty_names[difficulty]);
    return text;
}

// Has no lock of its own and relies on client_mutex. It keeps a reference to the presence, which
// must therefore outlive it.
class Client {
public:
    Client(Path socket, const volatile Presence& presence)
        : socket_(std::move(socket)), presence_(presence) {}

    void handle(EventType type, int number, const char* text, std::uint32_t extra) {
        switch (type) {
        case EventType::frame_tick: return tick();
        case EventType::connect: return connect();
        case EventType::reached: return reached(number, false);
        case EventType::reached_by_load: return reached(number, true);
        case EventType::casual_play: return casual_play(text ? text : "debug");
        case EventType::save_loaded: return save_loaded();
        case EventType::reached_maybe_by_load:
            // With extra at 2 the achievement counts as loaded in whichever chapter; with extra at
            // 0 or 1 only a negative chapter makes it so.
            return reached(number, extra > 1 || presence_.chapter < 0);
        }
    }

private:
    void connect() {
        if (front_end_)
            return;
        // Filled even when the attempt fails, so no second one follows. Code after connect() may
        // use front_end_ without a check, because a closed Connection drops what it is sent.
        front_end_.emplace(socket_);
        front_end_->send(Message("hello")
                             .number("sdk", protocol_version)
                             .text("console", "switch")
                             .flag("memory", false)
                             .text("game", "kestrel"));
        // Asked after the greeting, since a failed send closes the connection as well.
        if (front_end_->is_open())
            core::console_write("achievements: connected to VantorLauncher\n");
        // Runs at most once, because connect() returns early from then on. The flag needs no
        // reset.
        if (save_load_pending_)
            send_save_load();
    }

    void tick() {
        ++ticks_;
        if (!front_end_) {
            if (ticks_ == connect_tick)
                connect();
            return;
        }
        ++frame_;
        for (const Message& message : front_end_->receive()) {
            // A later list replaces the earlier one: emplace destroys the old Rules, and with them
            // their runtime, before it builds the new.
            if (message.type() == "list")
                rules_.emplace(message, *front_end_);
        }
        if (ticks_ % presence_period == 0)
            send_presence();
    }

    void send_presence() {
        const std::string text =
            presence_text(presence_.chapter, presence_.difficulty, presence_.section);
        // The exchange stores the new text and hands back the old one, so an unchanged text is not
        // sent again.
        if (std::exchange(last_presence_, text) != text)
            front_end_->send(Message("presence").text("text", text.c_str()));
    }

    void reached(int number, bool by_load) {
        const auto* const row = std::ranges::find(orrin::native_achievements, std::uint64_t(number),
                                                  &orrin::NativeAchievement::number);
        if (row == std::end(orrin::native_achievements))
            return;
        // Comes before the cooldown check, so that a save load still pending is sent ahead of this
        // event.
        connect();
        // Loading one save can bring many achievements, but only the first reports the load. If
        // that is at tick 1000, the cooldown ends at 1180, and those that arrive up to tick 1179
        // send just their own event.
        if (by_load && ticks_ >= cooldown_ends_)
            save_loaded();
        front_end_->send(Message("event").text("name", row->event_name).number("frame", frame_));
    }

    void casual_play(const char* reason) {
        connect();
        front_end_->send(Message("casual").text("reason", reason));
    }

    void save_loaded() {
        cooldown_ends_ = ticks_ + save_load_cooldown;
        if (front_end_)
            send_save_load();
        else
            save_load_pending_ = true;
    }

    void send_save_load() { front_end_->send(Message("save_loaded").number("frame", frame_)); }

    const Path socket_;
    const volatile Presence& presence_;
    std::optional<Connection> front_end_;  // there from the one attempt on, open or not
    std::optional<Rules> rules_;

    std::uint64_t ticks_ = 0;
    std::uint64_t frame_ = 0;          // the ticks since the attempt
    std::uint64_t cooldown_ends_ = 0;  // a load awards its achievements again, but counts once
    bool save_load_pending_ = false;
    std::string last_presence_;
};

std::mutex client_mutex;
std::optional<Client> client;

}  // namespace

void achievements_init(const volatile Presence& presence) {
    const std::scoped_lock lock(client_mutex);
    if (const auto socket = env::non_empty("VL_SESSION"))
        client.emplace(platform::local_socket_path(*socket), presence);
}

void achievements_shutdown() {
    const std::scoped_lock lock(client_mutex);
    client.reset();
}

void achievements_event(std::uint32_t type, int number, const char* text, std::uint64_t,
                        std::uint32_t extra) {
    const std::scoped_lock lock(client_mutex);
    // A type outside the enum, such as 1, matches no case in handle() and does nothing.
    if (client)
        client->handle(EventType{type}, number, text, extra);
}

void achievements_save_loaded() {
    achievements_event(std::to_underlying(EventType::save_loaded), 0, nullptr, 0, 0);
}

}  // namespace ks::achievements
