// The heavy user's notes, calendar, bookmarks and camera roll (heavy_device.h): each database
// written with a few rows deleted among the others, what the browser should list of it counted in
// the truth.
#pragma once

#include "heavy_device.h"
#include "heavy_parts.h"
#include "sim_device_builder.h"

namespace nimbara::simdev {

void writeHeavyNotes(const SimDeviceBuilder& b, const HeavyProfile& p, heavy::Random& random,
                     HeavyTruth& truth);
// Events, a tenth of them again as reminders in lists of their own.
void writeHeavyCalendar(const SimDeviceBuilder& b, const HeavyProfile& p, heavy::Random& random,
                        HeavyTruth& truth);
// Bookmarks in folders, and a history of a fifth as many pages.
void writeHeavyBookmarks(const SimDeviceBuilder& b, const HeavyProfile& p, heavy::Random& random,
                         HeavyTruth& truth);
// Photos and films of the camera, most of the photos HEIC.
void writeHeavyCameraRoll(const SimDeviceBuilder& b, const HeavyProfile& p, heavy::Random& random,
                          HeavyTruth& truth);

}  // namespace nimbara::simdev
