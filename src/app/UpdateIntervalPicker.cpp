/*
 * Keeps one stored setting in step with another through the key's change callback: select only
 * writes the interval, and the callback made in the constructor derives the on/off setting from
 * it. The picker holds no copy of the value.
 */
#include "app/UpdateIntervalPicker.h"

#include "app/UpdateSettingKeys.h"

namespace velmora {

UpdateIntervalPicker::UpdateIntervalPicker() {
    intervalChanges_ = updateCheckIntervalKey().changes(
        false, [](const platform::SettingChange<std::int64_t>& change) {
            // A write of the value already held is no change of the selection.
            if (change.oldValue() == change.newValue()) return;
            automaticUpdateChecksKey().set(change.newValue() != 0);
        });
}

std::int64_t UpdateIntervalPicker::selection() const {
    return updateCheckIntervalKey().get();
}

std::optional<std::size_t> UpdateIntervalPicker::selectedEntry() const {
    auto seconds = selection();
    // Compares seconds exactly, so a stored 90000 matches no entry rather than the nearby 86400.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].seconds == seconds) return i;
    }
    return std::nullopt;
}

void UpdateIntervalPicker::select(std::int64_t seconds) {
    updateCheckIntervalKey().set(seconds);
}

}  // namespace velmora
