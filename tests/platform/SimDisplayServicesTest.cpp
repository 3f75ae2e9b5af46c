/*
 * Runs the shared display-services contract against the simulated displays: the fixture supplies
 * the hooks through which the typed tests start a world, reach its services and cause changes from
 * outside.
 */
#include "support/DisplayServicesContract.h"
#include "support/VelmoraTest.h"

namespace velmora::testing {
namespace {

// The simulated display world, driven as the contract asks.
class SimWorld : public VelmoraTest {
protected:
    bool startWorld() {
        addDisplay(1, "Left");
        addDisplay(2, "Right", /*main=*/true);
        return true;
    }
    // One simulated object stands behind these three interfaces, so a change made through one can
    // be seen through the others.
    platform::Screens& testedScreens() { return displays(); }
    platform::DisplayServices& testedDisplays() { return displays(); }
    platform::ColorSyncDevices& testedColorSync() { return displays(); }
    platform::NotificationCenter& defaultCentre() { return sim().defaultCenter(); }
    platform::NotificationCenter& distributedCentre() { return sim().distributedCenter(); }
    bool connectAnotherDisplay() {
        displays().connect({3, uuidFor(3), "New", false});
        return true;
    }
    bool loadGammaAsAnotherProgram(platform::DisplayID display, const platform::GammaRamps& ramps) {
        displays().loadGammaByOtherProgram(display, ramps.red, ramps.green, ramps.blue);
        return true;
    }
    // Draining the loop takes the place of waiting; the condition is tested a single time
    // afterwards, with no retry.
    bool runUntil(const std::function<bool()>& done) {
        runUntilIdle();
        return done();
    }
    std::filesystem::path profileFolder() { return tempDir(); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, DisplayServicesContract, SimWorld);

}  // namespace velmora::testing
