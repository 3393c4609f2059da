#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include "RichText/MarkdownView.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace kestrune {

using namespace TWMarkdownText;

namespace {

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QStringList qtList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts) {
        list.append(qt(text));
    }
    return list;
}

const char* kindName(const MDBlock& block) {
    static constexpr const char* names[] = {"heading", "paragraph", "list",  "code",     "quote",
                                            "table",   "math",      "image", "document", "divider"};
    return names[block.index()];
}

const char* fenceViewName(FenceView view) {
    switch (view) {
    case FenceView::diagram:
        return "diagram";
    case FenceView::diagramPlaceholder:
        return "diagramPlaceholder";
    case FenceView::svg:
        return "svg";
    case FenceView::svgPlaceholder:
        return "svgPlaceholder";
    case FenceView::plainCode:
        return "plainCode";
    }
    return "plainCode";
}

// The items of a list as the view draws them: numbers counted 1, 2, 3 whatever the source wrote.
QVariantList listItems(const List& list) {
    QVariantList items;
    int number = 0;
    for (const MDListItem& item : list.items) {
        items.append(QVariantMap{{QStringLiteral("text"), qt(item.text)},
                                 {QStringLiteral("indent"), item.indent},
                                 {QStringLiteral("number"), ++number},
                                 {QStringLiteral("task"), item.checked.has_value()},
                                 {QStringLiteral("checked"), item.checked.value_or(false)}});
    }
    return items;
}

QVariantList tableRows(const Table& table) {
    QVariantList rows;
    for (const auto& row : table.rows) {
        rows.append(qtList(row));
    }
    return rows;
}

// A block's identity holds while it grows: the identity carries the block's first characters, and a
// block shorter than that prefix extends it as it grows.
bool identityHolds(const std::string& before, const std::string& after) {
    return after.starts_with(before);
}

} // namespace

MarkdownDocument::MarkdownDocument(Executor& background, Executor& main, Clock& clock, QObject* parent)
    : QAbstractListModel(parent), parse_(background, main, [this](std::size_t) { refresh(); }),
      copies_(clock, main, [this](const std::string& identity) { copiedChanged(identity); }) {}

void MarkdownDocument::copyCode(int row) {
    if (row < 0 || row >= int(rows_.size())) {
        return;
    }
    const auto* code = std::get_if<Code>(&rows_[std::size_t(row)].block);
    if (!code) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qt(code->code));
    copies_.copied(rows_[std::size_t(row)].identity);
}

void MarkdownDocument::copiedChanged(const std::string& identity) {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].identity == identity) {
            emit dataChanged(index(int(row)), index(int(row)), {CopiedRole});
        }
    }
}

void MarkdownDocument::setSource(std::string source, bool streaming) {
    const bool streamingChanged = streaming != streaming_;
    streaming_ = streaming;
    if (source != source_) {
        source_ = std::move(source);
        parse_.setSource(source_);
    }
    refresh();
    if (streamingChanged) {
        emit this->streamingChanged();
    }
}

void MarkdownDocument::refresh() {
    const std::vector<MDBlock> blocks = resolvedBlocks(source_, parse_.parsedSource(), parse_.cachedBlocks());
    std::vector<Row> rows;
    rows.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        rows.push_back({blocks[i], blockIdentity(blocks[i], i), streaming_ && i + 1 == blocks.size()});
    }
    apply(std::move(rows));
}

void MarkdownDocument::apply(std::vector<Row> rows) {
    std::size_t row = 0;
    const std::size_t common = std::min(rows.size(), rows_.size());
    while (row < common && rows[row] == rows_[row]) {
        ++row;
    }
    // A block that kept its identity (it grew, or its open state changed) is the same row.
    for (; row < common && identityHolds(rows_[row].identity, rows[row].identity); ++row) {
        if (!(rows[row] == rows_[row])) {
            rows_[row] = std::move(rows[row]);
            emit dataChanged(index(int(row)), index(int(row)));
        }
    }
    if (row < rows_.size()) {
        beginRemoveRows({}, int(row), int(rows_.size()) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(row), rows_.end());
        endRemoveRows();
    }
    if (row < rows.size()) {
        beginInsertRows({}, int(row), int(rows.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin() + std::ptrdiff_t(row)),
                     std::make_move_iterator(rows.end()));
        endInsertRows();
    }
}

int MarkdownDocument::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MarkdownDocument::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) {
        return {};
    }
    const Row& row = rows_[std::size_t(index.row())];
    const MDBlock& block = row.block;
    switch (role) {
    case KindRole:
        return QString::fromLatin1(kindName(block));
    case IdentityRole:
        return qt(row.identity);
    case OpenRole:
        return row.open;
    case CopiedRole:
        return copies_.isShown(row.identity);
    case TextRole:
        if (const auto* heading = std::get_if<Heading>(&block))
            return qt(heading->text);
        if (const auto* paragraph = std::get_if<Paragraph>(&block))
            return qt(paragraph->text);
        if (const auto* quote = std::get_if<Quote>(&block))
            return qt(quote->text);
        if (const auto* math = std::get_if<Math>(&block))
            return qt(math->source);
        if (const auto* image = std::get_if<Image>(&block))
            return qt(image->alt);
        if (const auto* document = std::get_if<Document>(&block))
            return qt(document->alt);
        return QString();
    case LevelRole:
        if (const auto* heading = std::get_if<Heading>(&block))
            return heading->level;
        return 0;
    case LanguageRole:
    case CodeRole:
    case FenceViewRole:
    case FenceTitleRole:
    case PlaceholderRole: {
        const auto* code = std::get_if<Code>(&block);
        if (!code)
            return {};
        if (role == FenceViewRole || role == FenceTitleRole) {
            const FencePresentation fence = fencePresentation(code->language, code->code, row.open);
            return role == FenceViewRole ? QString::fromLatin1(fenceViewName(fence.view)) : qt(fence.title);
        }
        const PlainCodeBlock plain = plainCodeBlock(code->language, code->code, row.open);
        if (role == LanguageRole)
            return plain.language ? QVariant(qt(*plain.language)) : QVariant(QString());
        if (role == CodeRole)
            return qt(plain.text);
        return plain.isStreamingPlaceholder;
    }
    case OrderedRole:
        if (const auto* list = std::get_if<List>(&block))
            return list->ordered;
        return false;
    case ItemsRole:
        if (const auto* list = std::get_if<List>(&block))
            return listItems(*list);
        return QVariantList();
    case HeadersRole:
        if (const auto* table = std::get_if<Table>(&block))
            return qtList(table->headers);
        return QStringList();
    case RowsRole:
        if (const auto* table = std::get_if<Table>(&block))
            return tableRows(*table);
        return QVariantList();
    case UrlRole:
        if (const auto* image = std::get_if<Image>(&block))
            return qt(image->url);
        if (const auto* document = std::get_if<Document>(&block))
            return qt(document->url);
        return QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownDocument::roleNames() const {
    return {{KindRole, "kind"},
            {IdentityRole, "identity"},
            {TextRole, "text"},
            {LevelRole, "level"},
            {LanguageRole, "language"},
            {CodeRole, "code"},
            {FenceViewRole, "fenceView"},
            {FenceTitleRole, "fenceTitle"},
            {PlaceholderRole, "placeholder"},
            {OrderedRole, "ordered"},
            {ItemsRole, "items"},
            {HeadersRole, "headers"},
            {RowsRole, "rows"},
            {UrlRole, "url"},
            {OpenRole, "open"},
            {CopiedRole, "copied"}};
}

} // namespace kestrune
