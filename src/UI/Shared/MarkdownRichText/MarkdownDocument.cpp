#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include "RichText/MarkdownLines.hpp"
#include "RichText/MarkdownView.hpp"
#include "Support/Text.hpp"
#include "UI/Shared/MarkdownRichText/OffscreenBlocks.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include <algorithm>
#include <chrono>

namespace kestrune {

using namespace TWMarkdownText;

namespace {

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const char* kindName(const MDBlock& block) {
    static constexpr const char* names[] = {"heading", "paragraph", "list",  "code",     "quote",
                                            "table",   "math",      "image", "document", "divider"};
    return names[block.index()];
}

// A finished diagram or SVG fence is drawn by a view of its own; any other fence is code.
const char* ownViewKind(const MDBlock& block, bool open) {
    const auto* code = std::get_if<Code>(&block);
    if (!code)
        return nullptr;
    const FenceView view = fencePresentation(code->language, code->code, open).view;
    return view == FenceView::diagram ? "diagram" : view == FenceView::svg ? "svg" : nullptr;
}

bool sameOwnView(const MDBlock& block, bool open, const MDBlock& other, bool otherOpen) {
    const char* kind = ownViewKind(block, open);
    const char* otherKind = ownViewKind(other, otherOpen);
    return kind == otherKind || (kind && otherKind && std::string_view(kind) == otherKind);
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

// The prose of a heading, paragraph or quote; none for other blocks.
const std::string* proseOf(const MDBlock& block) {
    if (const auto* heading = std::get_if<Heading>(&block))
        return &heading->text;
    if (const auto* paragraph = std::get_if<Paragraph>(&block))
        return &paragraph->text;
    if (const auto* quote = std::get_if<Quote>(&block))
        return &quote->text;
    return nullptr;
}

const char* outputKindName(const CodeBlockChoice& choice) {
    switch (choice.kind) {
    case CodeBlockChoice::Kind::documentCard:
        return "document";
    case CodeBlockChoice::Kind::linkCard:
        return "link";
    case CodeBlockChoice::Kind::copyableBlock:
        return "code";
    }
    return "code";
}

// What a paced document spends making new rows before it holds the rest back for the next frame:
// a patch of a streaming answer can bring several blocks, each a few milliseconds of new items.
constexpr auto newRowsBudget = std::chrono::milliseconds(4);

// Of rows made at once, those within this height of either end of them are made: a window's height
// and a margin, where a view opening an answer stands (its start, or its end when it follows it).
constexpr double madeAtEachEnd = 1600;
// What heights are estimated at before a view gives its measure: the body text at a middle width.
constexpr TextMeasure defaultMeasure{640, 22, 7.5};

// A block's identity holds while it grows: the identity carries the block's first characters, and a
// block shorter than that prefix extends it as it grows.
bool identityHolds(const std::string& before, const std::string& after) {
    return after.starts_with(before);
}

} // namespace

MarkdownDocument::MarkdownDocument(Executor& background, Executor& main, Clock& clock, QObject* parent)
    : QAbstractListModel(parent), background_(background), main_(main), measure_(defaultMeasure),
      parse_(background, main, [this](std::size_t firstChanged) { refresh(firstChanged); }),
      copies_(clock, main, [this](const std::string& identity) { copiedChanged(identity); }) {
    liveDocuments().insert(this);
}

MarkdownDocument::~MarkdownDocument() {
    liveDocuments().erase(this);
    // Views still showing the document let their delegates go first; what the rows made goes after.
    if (!rows_.empty()) {
        std::vector<Row> removed = std::move(rows_);
        beginRemoveRows({}, 0, int(removed.size()) - 1);
        rows_.clear();
        endRemoveRows();
    }
}

void MarkdownDocument::copyCode(int row) {
    if (row < 0 || row >= int(rows_.size())) {
        return;
    }
    const Row& shown = rows_[std::size_t(row)];
    const auto* code = std::get_if<Code>(&shown.block);
    if (!code || !copyEnabled(shown)) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // A fenced block's lines each end in a line break, the last one too, as the same text saved to a
    // file would; a tool's output is copied exactly as it was written.
    clipboard->setText(output_ ? qt(code->code) : qt(code->code) + QLatin1Char('\n'));
    copies_.copied(rows_[std::size_t(row)].identity);
}

void MarkdownDocument::park(int row, double height, BlockLayout layout) {
    if (row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].open || rows_[std::size_t(row)].parked)
        return;
    replaceParked(row, Parked{height, layout, false});
}

void MarkdownDocument::unpark(int row) {
    if (row < 0 || row >= int(rows_.size()) || !rows_[std::size_t(row)].parked)
        return;
    if (rows_[std::size_t(row)].parked->estimated)
        derive(rows_[std::size_t(row)]);
    replaceParked(row, std::nullopt);
}

void MarkdownDocument::setTextMeasure(TextMeasure measure, BlockLayout layout) {
    if (layout == measureLayout_ && measure.lineHeight == measure_.lineHeight)
        return;
    measure_ = measure;
    measureLayout_ = layout;
    int first = -1, last = -1;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        std::optional<Parked>& parked = rows_[row].parked;
        if (parked && parked->estimated && parked->layout != layout) {
            parked->height = estimatedHeight(rows_[row].block, measure_);
            parked->layout = layout;
            first = first < 0 ? int(row) : first;
            last = int(row);
        }
    }
    if (first >= 0)
        emit dataChanged(index(first), index(last), {ParkedHeightRole});
}

void MarkdownDocument::parkBeyondEnds(std::vector<Row>& rows, std::size_t first) const {
    std::vector<double> heights;
    heights.reserve(rows.size() - first);
    double total = 0;
    for (std::size_t at = first; at < rows.size(); ++at) {
        heights.push_back(estimatedHeight(rows[at].block, measure_));
        total += heights.back();
    }
    if (total <= 2 * madeAtEachEnd)
        return;
    double top = 0;
    for (std::size_t at = first; at < rows.size(); ++at) {
        const double height = heights[at - first];
        if (top > madeAtEachEnd && top + height < total - madeAtEachEnd && !rows[at].open)
            rows[at].parked = Parked{height, measureLayout_, true};
        top += height;
    }
}

bool MarkdownDocument::viewBusy() const {
    const auto* view = qobject_cast<const OffscreenBlocks*>(pacer_.data());
    return view && !view->settled();
}

void MarkdownDocument::resumeHeldChange() {
    if (!heldChange_ || viewBusy())
        return;
    const std::size_t firstChanged = *heldChange_;
    heldChange_.reset();
    refresh(firstChanged);
}

std::optional<BlockLayout> MarkdownDocument::parkedLayout(int row) const {
    if (row < 0 || row >= int(rows_.size()) || !rows_[std::size_t(row)].parked)
        return std::nullopt;
    return rows_[std::size_t(row)].parked->layout;
}

bool MarkdownDocument::isOpen(int row) const {
    return row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)].open;
}

void MarkdownDocument::replaceParked(int row, std::optional<Parked> parked) {
    const auto at = rows_.begin() + row;
    Row kept = std::move(*at);
    beginRemoveRows({}, row, row);
    rows_.erase(at);
    endRemoveRows();
    kept.parked = parked;
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, std::move(kept));
    endInsertRows();
}

void MarkdownDocument::copiedChanged(const std::string& identity) {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].identity == identity) {
            emit dataChanged(index(int(row)), index(int(row)), {CopiedRole});
        }
    }
}

std::unordered_set<const MarkdownDocument*>& MarkdownDocument::liveDocuments() {
    static std::unordered_set<const MarkdownDocument*> documents;
    return documents;
}

bool MarkdownDocument::awaitingRows() const {
    return !output_ && longText_ && rows_.empty() && (parse_.parsedSource() != source_ || heldChange_);
}

bool MarkdownDocument::anyAwaitingRows() {
    const auto& documents = liveDocuments();
    return std::any_of(documents.begin(), documents.end(),
                       [](const MarkdownDocument* document) { return document->awaitingRows(); });
}

void MarkdownDocument::setOutput(std::string text) {
    output_ = true;
    source_ = std::move(text);
    std::vector<Row> rows;
    if (!source_.empty()) {
        CodeBlockChoice choice = codeBlockChoice(source_);
        rows.push_back({Code{std::nullopt, source_}, "output", false, std::move(choice), nullptr});
    }
    apply(std::move(rows), 0);
}

void MarkdownDocument::setSource(SharedText source, bool streaming) {
    output_ = false;
    const bool streamingChanged = streaming != streaming_;
    streaming_ = streaming;
    if (source != source_) {
        // A text that extends a long one is long too, without counting its characters again.
        longText_ = (longText_ && source.starts_with(source_.str())) ||
                    graphemeCount(source) > TWMarkdownText::synchronousParseLimit;
        source_ = std::move(source);
        parse_.setSource(source_);
    }
    // A long text shows the background parse's blocks of an earlier text until its own land; they
    // change when the parse reports, not here.
    const bool parsed = parse_.parsedSource() == source_;
    if (!longText_ || parsed || streamingChanged) {
        refresh(parsed && !streamingChanged ? rows_.size() : 0);
    }
    if (streamingChanged) {
        emit this->streamingChanged();
    }
}

void MarkdownDocument::refresh(std::size_t firstChanged) {
    if (output_) {
        return;
    }
    if (viewBusy()) {
        heldChange_ = std::min(heldChange_.value_or(firstChanged), firstChanged);
        static_cast<OffscreenBlocks*>(pacer_.data())->frameWanted();
        return;
    }
    const auto& parsedSource = parse_.parsedSource();
    const auto& cached = parse_.cachedBlocks();
    if (parsedSource && cached && *parsedSource == source_) {
        // The background parse's own blocks: those before the first changed one stay as they are,
        // but for the last row shown, whose open state ends when a block follows it.
        std::size_t from = rowsFromParse_ ? firstChanged : 0;
        from = std::min({from, rows_.empty() ? std::size_t(0) : rows_.size() - 1, cached->size()});
        rowsFromParse_ = true;
        apply(rowsOf(*cached, from), from);
        return;
    }
    rowsFromParse_ = false;
    apply(rowsOf(resolvedBlocks(source_, parsedSource, cached), 0), 0);
}

std::vector<MarkdownDocument::Row> MarkdownDocument::rowsOf(const std::vector<MDBlock>& blocks,
                                                            std::size_t from) const {
    std::vector<Row> rows;
    rows.reserve(blocks.size() - from);
    for (std::size_t i = from; i < blocks.size(); ++i) {
        rows.push_back({blocks[i], blockIdentity(blocks[i], i), streaming_ && i + 1 == blocks.size(),
                        std::nullopt, nullptr});
    }
    return rows;
}

void MarkdownDocument::apply(std::vector<Row> tail, std::size_t from) {
    // `tail` holds the rows from `from` on; the rows before it stay.
    const std::size_t count = from + tail.size();
    const auto next = [&](std::size_t row) -> Row& { return tail[row - from]; };
    std::size_t row = from;
    const std::size_t common = std::min(count, rows_.size());
    while (row < common && next(row).sameAs(rows_[row])) {
        ++row;
    }
    // A block that kept its identity (it grew, or its open state changed) is the same row, with what
    // was made for it.
    // A parked row that changes is made anew: the height it kept is no longer its own.
    for (; row < common && !rows_[row].parked && identityHolds(rows_[row].identity, next(row).identity) &&
           next(row).block.index() == rows_[row].block.index() &&
           (next(row).output || rows_[row].output ||
            sameOwnView(next(row).block, next(row).open, rows_[row].block, rows_[row].open));
         ++row) {
        if (!next(row).sameAs(rows_[row])) {
            const QList<int> roles = changedRoles(rows_[row], next(row));
            next(row).derived = std::move(rows_[row].derived);
            rows_[row] = std::move(next(row));
            derive(rows_[row]);
            // No roles would stand for every role.
            if (!roles.isEmpty())
                emit dataChanged(index(int(row)), index(int(row)), roles);
        }
    }
    if (row < rows_.size()) {
        // What the removed rows made outlives the removal: their delegates still read it until the
        // view has let them go.
        std::vector<Row> removed(std::make_move_iterator(rows_.begin() + std::ptrdiff_t(row)),
                                 std::make_move_iterator(rows_.end()));
        beginRemoveRows({}, int(row), int(rows_.size()) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(row), rows_.end());
        endRemoveRows();
    }
    if (row < count)
        insertRows(tail, from, row);
    const bool held = rows_.size() < count;
    const bool newlyHeld = held && !rowsHeld_;
    rowsHeld_ = held;
    if (newlyHeld)
        emit rowsHeld();
}

void MarkdownDocument::insertRows(std::vector<Row>& tail, std::size_t from, std::size_t row) {
    const std::size_t count = from + tail.size();
    const auto next = [&](std::size_t at) -> Row& { return tail[at - from]; };
    if (!pacer_ || !streaming_) {
        parkBeyondEnds(tail, row - from);
        for (std::size_t added = row; added < count; ++added) {
            if (!next(added).parked)
                derive(next(added));
        }
        beginInsertRows({}, int(row), int(count) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(tail.begin() + std::ptrdiff_t(row - from)),
                     std::make_move_iterator(tail.end()));
        endInsertRows();
        return;
    }
    // New rows wait for the frame after the patch that brought them, which draws the patch's change
    // to the rows shown; then they come a frame's budget at a time.
    if (!admitting_)
        return;
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t added = row; added < count; ++added) {
        if (added > row && std::chrono::steady_clock::now() - began >= newRowsBudget)
            return;
        derive(next(added));
        beginInsertRows({}, int(added), int(added));
        rows_.push_back(std::move(next(added)));
        endInsertRows();
    }
}

void MarkdownDocument::setFramePacer(QObject* pacer) {
    pacer_ = pacer;
    if (rowsHeld_)
        emit rowsHeld();
}

void MarkdownDocument::clearFramePacer(const QObject* pacer) {
    // Rows held meanwhile are made by the next change of the text, all at once.
    if (pacer_ != pacer)
        return;
    pacer_ = nullptr;
    // A change held for the view is made once the view, which may be going, is out of the way.
    if (heldChange_)
        QMetaObject::invokeMethod(this, &MarkdownDocument::resumeHeldChange, Qt::QueuedConnection);
}

void MarkdownDocument::admitHeldRows() {
    if (!rowsHeld_)
        return;
    rowsHeld_ = false;
    admitting_ = true;
    refresh(rows_.size());
    admitting_ = false;
}

QList<int> MarkdownDocument::changedRoles(const Row& before, const Row& after) {
    QList<int> roles;
    if (before.identity != after.identity)
        roles.append(IdentityRole);
    if (before.open != after.open)
        roles.append(OpenRole);
    const MDBlock& block = after.block;
    if (before.output || after.output) {
        roles.append({KindRole, CodeRole, LanguageRole, FenceViewRole, FenceTitleRole, PlaceholderRole,
                      CopyEnabledRole, BodyRole, LinkTitleRole, UrlRole});
    } else if (std::holds_alternative<Code>(block)) {
        // An open fence is shown plain, so its state changes what the code roles give as well.
        if (before.open != after.open || !(before.block == block))
            roles.append({CodeRole, LanguageRole, FenceViewRole, FenceTitleRole, PlaceholderRole,
                          CopyEnabledRole, BodyRole});
    } else if (!(before.block == block)) {
        if (std::holds_alternative<Heading>(block))
            roles.append({TextRole, InlineRole, LevelRole});
        else if (proseOf(block))
            roles.append({TextRole, InlineRole});
        else if (std::holds_alternative<Math>(block))
            roles.append(TextRole);
        else if (const auto* list = std::get_if<List>(&block)) {
            // The items change in the list's own model, which keeps the rows that stay.
            const auto* was = std::get_if<List>(&before.block);
            if (!was || was->ordered != list->ordered)
                roles.append(OrderedRole);
        } else if (std::holds_alternative<Table>(block))
            roles.append(TableRole);
        else if (std::holds_alternative<Image>(block) || std::holds_alternative<Document>(block))
            roles.append({TextRole, UrlRole});
    }
    return roles;
}

void MarkdownDocument::derive(Row& row) {
    if (!row.derived) {
        row.derived = std::make_shared<Derived>();
    }
    Derived& derived = *row.derived;
    if (const auto* list = std::get_if<List>(&row.block)) {
        if (!derived.list) {
            derived.list.reset(new MarkdownListModel);
            QQmlEngine::setObjectOwnership(derived.list.get(), QQmlEngine::CppOwnership);
        }
        derived.list->setItems(list->items);
    }
    if (const auto* table = std::get_if<Table>(&row.block)) {
        if (!derived.table) {
            derived.table.reset(new MarkdownTableModel);
            QQmlEngine::setObjectOwnership(derived.table.get(), QQmlEngine::CppOwnership);
        }
        derived.table->setTable(*table);
    }
    if (const auto* code = std::get_if<Code>(&row.block)) {
        if (!derived.colouring) {
            Derived* target = &derived;
            derived.colouring = std::make_unique<CodeColouring>(
                background_, main_, [this, target] { derivedChanged(target, BodyRole); });
        }
        if (row.output) {
            derived.colouring->show(code->code, std::nullopt, true);
        } else {
            PlainCodeBlock plain = plainCodeBlock(code->language, code->code, row.open);
            derived.colouring->show(std::move(plain.text), std::move(plain.language), false);
        }
    }
    const std::string* prose = proseOf(row.block);
    if (prose && graphemeCount(*prose) > TWRichInline::onTheSpotLimit) {
        if (!derived.longInline) {
            Derived* target = &derived;
            derived.longInline = std::make_unique<DerivedContent<std::string, InlineContent>>(
                background_, main_, [](const std::string& text) { return inlineContentInFull(text); },
                [this, target](const std::string& text, InlineContent content) {
                    // Only the newest text's conversion is shown; an older one would undo its growth.
                    if (target->inlineSource == text) {
                        target->shownInline = std::move(content);
                        derivedChanged(target, InlineRole);
                    }
                });
        }
        // Shown as written until the conversion lands.
        derived.inlineSource = *prose;
        derived.shownInline = inlineContentOnTheSpot(*prose);
        derived.longInline->update(*prose);
    }
}

void MarkdownDocument::derivedChanged(const Derived* derived, int role) {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].derived.get() == derived) {
            emit dataChanged(index(int(row)), index(int(row)), {role});
            return;
        }
    }
}

InlineContent MarkdownDocument::inlineContent(const Row& row) const {
    const std::string* prose = proseOf(row.block);
    if (!prose) {
        return nullptr;
    }
    if (!row.derived) // a row parked unmade
        return inlineContentOnTheSpot(*prose);
    Derived& derived = *row.derived;
    if (!derived.shownInline || derived.inlineSource != *prose) {
        derived.inlineSource = *prose;
        derived.shownInline = inlineContentOnTheSpot(*prose);
    }
    return derived.shownInline;
}

bool MarkdownDocument::copyEnabled(const Row& row) const {
    const auto* code = std::get_if<Code>(&row.block);
    if (!code) {
        return false;
    }
    if (row.output) {
        return TWCopyableCodeBlock::copyEnabled(code->code, false);
    }
    const PlainCodeBlock plain = plainCodeBlock(code->language, code->code, row.open);
    return TWCopyableCodeBlock::copyEnabled(plain.text, plain.isStreamingPlaceholder);
}

std::size_t MarkdownDocument::estimatedBytes() const {
    constexpr std::size_t copiesOfTheSource = 3;
    constexpr std::size_t bytesPerRow = 256;
    return copiesOfTheSource * source_.size() + bytesPerRow * rows_.size();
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
        if (row.parked)
            return QStringLiteral("parked");
        if (const char* own = row.output ? nullptr : ownViewKind(block, row.open))
            return QString::fromLatin1(own);
        return QString::fromLatin1(row.output ? outputKindName(*row.output) : kindName(block));
    case IdentityRole:
        return qt(row.identity);
    case OpenRole:
        return row.open;
    case CopiedRole:
        return copies_.isShown(row.identity);
    case CopyEnabledRole:
        return copyEnabled(row);
    case BodyRole:
        if (row.derived && row.derived->colouring)
            return QVariant::fromValue(row.derived->colouring->shown());
        return {};
    case InlineRole:
        return QVariant::fromValue(inlineContent(row));
    case TableRole:
        return QVariant::fromValue(row.derived ? static_cast<QObject*>(row.derived->table.get()) : nullptr);
    case ParkedHeightRole:
        return row.parked ? row.parked->height : 0.0;
    case LinkTitleRole:
        return row.output ? qt(row.output->title) : QString();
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
        if (row.output && (role == FenceViewRole || role == FenceTitleRole)) {
            return role == FenceViewRole ? QStringLiteral("plainCode") : QString();
        }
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
        return row.derived && row.derived->list ? QVariant::fromValue<QObject*>(row.derived->list.get())
                                                : QVariant();
    case UrlRole:
        if (const auto* image = std::get_if<Image>(&block))
            return qt(image->url);
        if (const auto* document = std::get_if<Document>(&block))
            return qt(document->url);
        if (row.output && row.output->url)
            return qt(row.output->url->absoluteString);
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
            {UrlRole, "url"},
            {OpenRole, "open"},
            {CopiedRole, "copied"},
            {CopyEnabledRole, "copyEnabled"},
            {BodyRole, "body"},
            {InlineRole, "inlineContent"},
            {LinkTitleRole, "linkTitle"},
            {TableRole, "table"},
            {ParkedHeightRole, "parkedHeight"}};
}

} // namespace kestrune
