#pragma once
// What a result's bytes depend on besides its source: the one place that says so. A run that
// skips files done earlier compares this key with the one the file was made with, so an option
// that changes what is written (an encoder, a new graphics step) must join OutputSettingsKey,
// or results made with its other values would be taken as done.

#include <string>

#include "uBatchRun.h"

namespace vellumo {

// The settings that shape a file's result and thumbnail, as text ("name=value;" in a fixed
// order), and the program's version, whose engine may write other bytes.
std::string OutputSettingsText(const TImageConfig& config, const TBatchSettings& settings);
// Its SHA-256, as 64 hexadecimal digits.
std::string OutputSettingsKey(const TImageConfig& config, const TBatchSettings& settings);

}  // namespace vellumo
