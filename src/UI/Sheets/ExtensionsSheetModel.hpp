#pragma once

#include "App/AppFlow.hpp"
#include "UI/Sheets/ExtensionItemListModel.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrune {

class AppModel;
class SerialQueue;

// The extensions sheet: the MCP hub's tools, the skills, the plugins and the hook scripts of the agent
// home, read in one load on the workers. Loads are numbered and run one at a time: a newer load makes
// every older one stop before its next folder and write nothing, and `isLoading` holds until the
// newest has landed. Showing the sheet, switching tabs and Refresh each start a load.
class ExtensionsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList mcpLines READ mcpLines NOTIFY listingChanged)
    Q_PROPERTY(QString skillsText READ skillsText NOTIFY listingChanged)
    Q_PROPERTY(kestrune::ExtensionItemListModel* plugins READ plugins CONSTANT)
    Q_PROPERTY(kestrune::ExtensionItemListModel* hooks READ hooks CONSTANT)
    Q_PROPERTY(bool hasPlugins READ hasPlugins NOTIFY listingChanged)
    Q_PROPERTY(bool hasHooks READ hasHooks NOTIFY listingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

  public:
    // In the order of the tab row.
    enum Tab { Mcp, Skills, Plugins, Hooks };
    Q_ENUM(Tab)

    explicit ExtensionsSheetModel(QObject* parent = nullptr);
    ~ExtensionsSheetModel() override;

    QObject* app() const;
    void setApp(QObject* app);
    int tab() const { return tab_; }
    // A different tab loads again once the sheet is shown.
    void setTab(int tab);
    const QStringList& mcpLines() const { return mcpLines_; }
    const QString& skillsText() const { return skillsText_; }
    ExtensionItemListModel* plugins() { return &plugins_; }
    ExtensionItemListModel* hooks() { return &hooks_; }
    bool hasPlugins() const { return plugins_.count() > 0; }
    bool hasHooks() const { return hooks_.count() > 0; }
    bool isLoading() const { return isLoading_; }
    const QString& status() const { return status_; }

    // The tab's title (also its raw value) and symbol.
    Q_INVOKABLE static QString tabTitle(int tab);
    Q_INVOKABLE static QString tabSymbol(int tab);
    // The tab whose title is exactly `text`.
    static std::optional<Tab> tabFromRawValue(const QString& text);

    // The sheet came on screen: its first tab, then a load.
    Q_INVOKABLE void show(int initialTab);
    Q_INVOKABLE void reload();

  signals:
    void appChanged();
    void tabChanged();
    void listingChanged();
    void isLoadingChanged();
    void statusChanged();
    // A load wrote the sheet (tests and the benchmark wait for it).
    void loaded();

  private:
    AppFlow load(std::uint64_t number);
    void setLoading(bool loading);
    void setStatus(const QString& status);

    QPointer<AppModel> model_;
    // Loads run one at a time on the workers.
    std::shared_ptr<SerialQueue> loads_;
    // The number of the newest load; read by loads under way to learn they were superseded.
    std::shared_ptr<std::atomic<std::uint64_t>> newestLoad_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool shown_ = false;
    int tab_ = Mcp;
    QStringList mcpLines_;
    QString skillsText_;
    ExtensionItemListModel plugins_;
    ExtensionItemListModel hooks_;
    bool isLoading_ = true;
    QString status_;
};

} // namespace kestrune
