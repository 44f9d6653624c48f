#pragma once
#include "platform/core/SettingsStore.h"

// What the user hears about the settings file: a change that could not be stored, one
// that waits for another program to let the file go, and a file that could not be read,
// each naming the file and the reason.
namespace Settings
{
// "The registry entry could not be written." with the store's file and reason.
void ShowWriteFailed(const Platform::SettingsStore& store);
// A change that waits for the lock another program holds on the file, or for a slow disk:
// where it is meanwhile (beside the settings file, or in this program only) and that it will
// be written.
void ShowWriteWaiting(const QString& file, Platform::SettingsStore::NWaitFor what);
// The damage reporter of the program's store: a settings file that cannot be read, and a
// file beside it that is not used.
void ShowDamage(const Platform::SettingsStore::Damage& damage);
} // namespace Settings
