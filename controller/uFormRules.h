#pragma once
// The controller's rules that need no window: each reads a form state or the form-wide record,
// so they can be checked against tables of states. The controller gathers the state from the
// widgets and applies the result.

#include <QString>

#include "uFormData.h"
#include "uFormState.h"
#include "uImageConfig.h"

namespace vellumo {

// Whether "Start" may be enabled: there is something to do for an image (the manifest,
// compression or graphics), the output field has a folder part, and ACheckedFiles entries of the
// file list are checked.
bool StartAllowed(const TFormState& AState, int ACheckedFiles);

// The settings of an image that has no record of its own yet: AFilename with the form-wide
// record's image settings. The settings that shape the result go through the tracking setters, so
// the new record counts as changed where they differ from a plain image's defaults; the manifest's
// title, description and switch are copied as they stand. The preview switches are not copied.
TImageConfig ImageConfigFromFormData(const TFormData& AFormData, const QString& AFilename);

}  // namespace vellumo
