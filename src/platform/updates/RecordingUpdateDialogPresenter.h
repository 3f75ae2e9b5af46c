#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/updates/UpdateDialogPresenter.h"

namespace velmora::platform::updates {

// Records every dialog asked for and keeps the open one open until told how the user answers:
// the presenter of tests, and of a run without a user interface. Main-thread only.
class RecordingUpdateDialogPresenter final : public UpdateDialogPresenter {
public:
    enum class Kind { update, upToDate, error };
    struct Dialog {
        Kind kind;
        std::optional<UpdateAlert> alert;    // for an update
        std::optional<UpdateNotice> notice;  // for up to date and errors
    };

    void showUpdate(const UpdateAlert& alert, std::function<void(UpdateChoice)> done) override {
        shown.push_back({Kind::update, alert, std::nullopt});
        choiceDone_ = std::move(done);
    }
    void showUpToDate(const UpdateNotice& notice, std::function<void()> done) override {
        shown.push_back({Kind::upToDate, std::nullopt, notice});
        noticeDone_ = std::move(done);
    }
    void showError(const UpdateNotice& notice, std::function<void()> done) override {
        shown.push_back({Kind::error, std::nullopt, notice});
        noticeDone_ = std::move(done);
    }

    bool isShowing() const { return choiceDone_ || noticeDone_; }
    const Dialog* last() const { return shown.empty() ? nullptr : &shown.back(); }

    // The user's answer to the open update dialog; aborts when none is open.
    void choose(UpdateChoice choice) {
        auto done = std::exchange(choiceDone_, {});
        if (!done) std::abort();
        done(choice);
    }
    // The user closes the open notice with OK; aborts when none is open.
    void dismiss() {
        auto done = std::exchange(noticeDone_, {});
        if (!done) std::abort();
        done();
    }

    std::vector<Dialog> shown;

private:
    std::function<void(UpdateChoice)> choiceDone_;
    std::function<void()> noticeDone_;
};

}  // namespace velmora::platform::updates
