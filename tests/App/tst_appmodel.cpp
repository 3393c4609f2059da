// The app model's properties: the four assignment rules, the persisted settings and their handlers.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "Model/Configuration/UserPreferencesStore.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// A missing key comes back as an empty optional, so comparing the result with an expected string
// fails for an unwritten setting as well as for a wrong one.
std::optional<std::string> stored(const Defaults& defaults, const char* key) {
    return defaults.stringValue(key);
}

// The cases using this read the model's settings without a bootstrap, so the filled values have to
// be in the store before the model takes its settings from it.
AppHarness::Setup withDefaults(std::function<void(Defaults&)> fill) {
    AppHarness::Setup setup;
    setup.defaults = std::move(fill);
    return setup;
}

} // namespace

// Each case builds its own AppHarness, so a setting stored by one is not there for the next. Work
// handed to the workers waits until the case calls pump(), which lets it check the state both
// before and after that work has run.
class AppModelTest : public QObject {
    Q_OBJECT

  private slots:
    void firstLaunchTakesTheDefaultsAndStoresTheShellSwitch() {
        AppHarness app;
        AppModel& model = *app.model;
        QCOMPARE(model.appearance(), Enums::Appearance::System);
        QCOMPARE(model.detailTextSize(), Enums::DetailTextSize::Medium);
        QVERIFY(model.showContextInspector());
        QVERIFY(model.shellToolsEnabled());
        // Compared as a Json value, so the key has to be present and hold a boolean: the model
        // showing the switch as on would not prove it was stored.
        QCOMPARE(app.defaults->value("kestrune.shellToolsEnabled"), std::optional<Json>(true));
        // Nothing else is written until a setting is assigned.
        QVERIFY(!app.defaults->contains("kestrune.appearance"));
        QVERIFY(!app.defaults->contains("kestrune.detailTextSize"));
        QVERIFY(!model.isReady());
        QCOMPARE(model.statusMessage(), QString());
    }

    // Qt Test runs this before the slot of the same name and then calls that slot once per row.
    // The column names and types must match its QFETCH lines.
    void storedSettingsAreReadOnlyWhenExact_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("textSize");
        QTest::addColumn<Enums::Appearance>("expectedAppearance");
        QTest::addColumn<Enums::DetailTextSize>("expectedSize");
        QTest::newRow("exact") << "dark"
                               << "xLarge" << Enums::Appearance::Dark << Enums::DetailTextSize::XLarge;
        QTest::newRow("light and small")
            << "light"
            << "small" << Enums::Appearance::Light << Enums::DetailTextSize::Small;
        // "Dark" differs from the accepted "dark" only in its first letter, and still gives System
        // and Medium, the same values as a first launch with nothing stored.
        QTest::newRow("capitalised") << "Dark"
                                     << "XLarge" << Enums::Appearance::System
                                     << Enums::DetailTextSize::Medium;
        QTest::newRow("labels") << "Light"
                                << "Extra Large" << Enums::Appearance::System
                                << Enums::DetailTextSize::Medium;
        QTest::newRow("other words") << "sepia"
                                     << "huge" << Enums::Appearance::System << Enums::DetailTextSize::Medium;
    }

    void storedSettingsAreReadOnlyWhenExact() {
        QFETCH(QString, appearance);
        QFETCH(QString, textSize);
        QFETCH(Enums::Appearance, expectedAppearance);
        QFETCH(Enums::DetailTextSize, expectedSize);
        AppHarness app(withDefaults([&](Defaults& defaults) {
            defaults.set("kestrune.appearance", appearance.toStdString());
            defaults.set("kestrune.detailTextSize", textSize.toStdString());
        }));
        QCOMPARE(app.model->appearance(), expectedAppearance);
        QCOMPARE(app.model->detailTextSize(), expectedSize);
        // A value that is not taken stays as it was stored, not rewritten.
        QCOMPARE(stored(*app.defaults, "kestrune.appearance"), std::optional(appearance.toStdString()));
    }

    // Both values are the opposite of the first-launch ones, so a model that ignored the store
    // would fail here.
    void storedSwitchesAreTaken() {
        AppHarness app(withDefaults([](Defaults& defaults) {
            defaults.set("kestrune.showContextInspector", false);
            defaults.set("kestrune.shellToolsEnabled", false);
        }));
        QVERIFY(!app.model->showContextInspector());
        QVERIFY(!app.model->shellToolsEnabled());
        // The first launch stores true for this key; a stored false has to survive that step.
        QCOMPARE(app.defaults->value("kestrune.shellToolsEnabled"), std::optional<Json>(false));
    }

    // Rule 1 and rule 4: an equal value notifies nothing, yet the handler still writes the default.
    void anEqualAssignmentNotifiesNothingButStillPersists() {
        AppHarness app;
        AppModel& model = *app.model;
        QSignalSpy appearance(&model, &AppModel::appearanceChanged);
        QSignalSpy scheme(&model, &AppModel::colorSchemeChanged);
        // System is already the current value and its key is not stored yet, so finding "system"
        // afterwards can only come from the handler running without a change.
        model.setAppearance(Enums::Appearance::System);
        QCOMPARE(appearance.count(), 0);
        QCOMPARE(stored(*app.defaults, "kestrune.appearance"), std::optional<std::string>("system"));

        model.setAppearance(Enums::Appearance::Dark);
        QCOMPARE(appearance.count(), 1);
        // The spy has been counting since before the equal assignment, so one signal in total also
        // shows that assigning System again raised none.
        QCOMPARE(scheme.count(), 1);
        QCOMPARE(model.colorScheme(), Enums::ColorScheme::Dark);
        QCOMPARE(stored(*app.defaults, "kestrune.appearance"), std::optional<std::string>("dark"));

        // System follows the desktop again.
        model.setDesktopColorScheme(Enums::ColorScheme::Light);
        // The desktop turned Light while Dark was chosen. That had to be remembered, because
        // choosing System shows it at once with no further word from the desktop.
        model.setAppearance(Enums::Appearance::System);
        QCOMPARE(model.colorScheme(), Enums::ColorScheme::Light);
        model.setDesktopColorScheme(Enums::ColorScheme::Dark);
        QCOMPARE(model.colorScheme(), Enums::ColorScheme::Dark);
        // An explicit choice wins over the desktop: the desktop stays Dark, yet the scheme shown
        // is Light.
        model.setAppearance(Enums::Appearance::Light);
        model.setDesktopColorScheme(Enums::ColorScheme::Dark);
        QCOMPARE(model.colorScheme(), Enums::ColorScheme::Light);

        QSignalSpy inspector(&model, &AppModel::showContextInspectorChanged);
        // The inspector is already on, so assigning true changes nothing; with the key removed
        // first, its return shows that the assignment wrote it.
        app.defaults->remove("kestrune.showContextInspector");
        model.setShowContextInspector(true);
        QCOMPARE(inspector.count(), 0);
        QCOMPARE(app.defaults->value("kestrune.showContextInspector"), std::optional<Json>(true));
    }

    // Writing and notifying are separate columns because they can differ. A step past either end
    // does neither, while a reset from Medium is an assignment of an equal value, which writes
    // without a notification.
    void textSizeSteps_data() {
        QTest::addColumn<Enums::DetailTextSize>("start");
        QTest::addColumn<QString>("step");
        QTest::addColumn<Enums::DetailTextSize>("expected");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<int>("notifications");
        using S = Enums::DetailTextSize;
        QTest::newRow("small +") << S::Small << "increase" << S::Medium << true << 1;
        QTest::newRow("large +") << S::Large << "increase" << S::XLarge << true << 1;
        QTest::newRow("xLarge + stays") << S::XLarge << "increase" << S::XLarge << false << 0;
        QTest::newRow("medium -") << S::Medium << "decrease" << S::Small << true << 1;
        QTest::newRow("small - stays") << S::Small << "decrease" << S::Small << false << 0;
        QTest::newRow("xLarge -") << S::XLarge << "decrease" << S::Large << true << 1;
        QTest::newRow("large reset") << S::Large << "reset" << S::Medium << true << 1;
        QTest::newRow("medium reset writes, notifies nothing")
            << S::Medium << "reset" << S::Medium << true << 0;
    }

    void textSizeSteps() {
        QFETCH(Enums::DetailTextSize, start);
        QFETCH(QString, step);
        QFETCH(Enums::DetailTextSize, expected);
        QFETCH(bool, writes);
        QFETCH(int, notifications);
        AppHarness app;
        AppModel& model = *app.model;
        model.setDetailTextSize(start);
        // Setting the start size stores the key even when it equals the current size, as with
        // Medium. Removing it, and creating the spy only afterwards, leaves just the step's own
        // effect to be measured.
        app.defaults->remove("kestrune.detailTextSize");
        QSignalSpy changed(&model, &AppModel::detailTextSizeChanged);
        if (step == "increase") {
            model.increaseTextSize();
        } else if (step == "decrease") {
            model.decreaseTextSize();
        } else {
            model.resetTextSize();
        }
        QCOMPARE(model.detailTextSize(), expected);
        QCOMPARE(changed.count(), notifications);
        QCOMPARE(app.defaults->contains("kestrune.detailTextSize"), writes);
    }

    void theShellSwitchReachesTheSessionsOnlyOnceReady() {
        AppHarness app;
        AppModel& model = *app.model;
        QSignalSpy status(&model, &AppModel::statusMessageChanged);

        // Before start-up has finished the switch is stored but no status is announced, even after
        // pumping.
        model.setShellToolsEnabled(false);
        app.pump();
        QCOMPARE(app.defaults->value("kestrune.shellToolsEnabled"), std::optional<Json>(false));
        QCOMPARE(status.count(), 0);

        model.bootstrap();
        app.pump();
        QVERIFY(model.isReady());
        // The tool is registered although the switch was turned off above, so registration alone
        // does not tell whether the tools are enabled.
        QVERIFY(app.manager->isShellToolRegistered());
        const QString startStatus = model.statusMessage();
        model.setShellToolsEnabled(true);
        QCOMPARE(model.statusMessage(), startStatus); // not yet: the manager answers first
        app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Terminal tools enabled · full access (Direct)"));
        QCOMPARE(app.defaults->value("kestrune.shellToolsEnabled"), std::optional<Json>(true));

        // Two quick changes: each reports the value current when the manager answered.
        model.setShellToolsEnabled(false);
        model.setShellToolsEnabled(true);
        model.setShellToolsEnabled(false);
        app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Terminal tools disabled"));

        // An unchanged value starts nothing.
        const int before = status.count();
        model.setShellToolsEnabled(false);
        // Checked before any pump, so a job queued by the unchanged value would still be waiting
        // here and be counted.
        QCOMPARE(app.manualWorkers->pendingCount(), 0u);
        QCOMPARE(status.count(), before);
    }

    void preferencesAreSavedInOrderOnlyWhenTheyChange() {
        AppHarness app;
        AppModel& model = *app.model;
        const auto file = UserPreferencesStore::preferencesFileURL(app.core->paths());
        QSignalSpy changed(&model, &AppModel::userPreferencesChanged);

        // Assigning the model's own value back must neither signal nor queue a save.
        model.setUserPreferences(model.userPreferences());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(app.manualWorkers->pendingCount(), 0u);

        UserPreferencesValue first = model.userPreferences();
        first.notes = {"first"};
        UserPreferencesValue second = first;
        second.noWarnings = false;
        second.notes = {"second"};
        model.setUserPreferences(first);
        model.setUserPreferences(second);
        // Both signals arrive before the pump: the model changes at once and only the saving is
        // left to the workers.
        QCOMPARE(changed.count(), 2);
        app.pump();
        // Read back from disk, not from the model. If the two saves ran in the wrong order, the
        // file would end with the note "first".
        const UserPreferences saved = UserPreferencesStore::load(app.core->paths());
        QVERIFY(std::filesystem::exists(file));
        QCOMPARE(saved.notes, std::vector<std::string>{"second"});
        QVERIFY(!saved.noWarnings);
    }

    void theModelIsTheQmlSingleton() {
        AppHarness app;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Kestrune.App\nQtObject { property bool ready: AppModel.isReady;"
            " property int size: AppModel.detailTextSize }",
            QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // create() passes ownership to the caller. The object is declared after the engine, so it
        // is destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QCOMPARE(object->property("ready").toBool(), false);
        // The object already exists, so its size can only follow through the binding being
        // evaluated again on the change signal. The QML property is an int, hence the cast.
        app.model->setDetailTextSize(Enums::DetailTextSize::Large);
        QCOMPARE(object->property("size").toInt(), static_cast<int>(Enums::DetailTextSize::Large));
        // The harness owns the model and deletes it; an engine that took ownership would delete it
        // a second time.
        QCOMPARE(QQmlEngine::objectOwnership(app.model.get()), QQmlEngine::CppOwnership);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_appmodel, AppModelTest)
#include "tst_appmodel.moc"
