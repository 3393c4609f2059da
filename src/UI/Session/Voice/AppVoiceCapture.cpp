/*
 * Gathers the executors, clock, devices, permissions, speech connection and locale that a voice
 * capture needs, and builds the capture from them.
 */
#include "AppVoiceCapture.hpp"

#include "VoiceDeviceFactory.hpp"
#include "ZoriSttSession.hpp"

#include <QLocale>

namespace kestrune {

std::shared_ptr<VoiceCapture> makeAppVoiceCapture(std::shared_ptr<Executor> main,
                                                  std::shared_ptr<Executor> workers,
                                                  std::shared_ptr<Clock> clock) {
    VoiceCapture::Environment environment;
    environment.main = std::move(main);
    environment.workers = std::move(workers);
    // Copied rather than moved, because the connector below needs the same clock.
    environment.clock = clock;
    environment.devices = makeVoiceDevices();
    environment.permissions = std::make_shared<GrantedVoicePermissions>();
    environment.connect = ZoriSttSession::connector({clock, {}});
    // Lower case throughout: a locale named "pt-PT" is passed on as "pt-pt".
    environment.locale = QLocale().bcp47Name().toLower().toStdString();
    return VoiceCapture::make(std::move(environment));
}

} // namespace kestrune
