// The module as a member of a company sustainability programme sees it after some months: three
// programmes with pictures, work steps, effects and team; ideas of every status and visibility,
// some with photos; tasks planned, running, done and cancelled with their assignees; and the
// reference lists of the forms. Served by the module's test server, dated around the realistic
// account's "now" (mid-November 2023), and signed in as "Eva Lindqvist".
#pragma once

#include "api/trellan/trellan_auth_state.h"
#include "support/trellan_test_server.h"

namespace mervo::trellan::test_ui {

inline constexpr qint64 kRealisticMe = 7;          // the signed-in user's profile
inline constexpr qint64 kRealisticBusyTask = 302;  // "Zählerstände erfassen", assigned to the user
inline constexpr qint64 kRealisticPhotoIdea = 201;  // "Bewegungsmelder in den Fluren", 3 photos

// Fills `server` with the realistic programmes, ideas, tasks, people and reference lists.
void seedRealisticTrellan(test::TrellanTestServer& server);
// The signed-in user of the realistic data (a sustainability manager of the company).
TrellanUser realisticTrellanUser();

}  // namespace mervo::trellan::test_ui
