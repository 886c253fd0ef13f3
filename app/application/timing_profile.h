// The named sets of waits a process runs with: "standard" (the designed times) and "test" (the
// times shortened for clients that talk to the local backend in real time, as the end-to-end
// runs do). One call installs every area's times at once.
#pragma once

#include <QString>

#include <optional>

namespace mervo {

enum class TimingProfile { standard, test };

// "standard" or "test"; none for another name.
std::optional<TimingProfile> timingProfileFromName(const QString& name);

// The engine's queues, the state machine's heartbeat and backend check, and the poll loop's
// channel waits, and the contact index upload window.
void applyTimingProfile(TimingProfile profile);

}  // namespace mervo
