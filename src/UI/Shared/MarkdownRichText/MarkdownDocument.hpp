#pragma once

#include "RichText/BackgroundBlockParse.hpp"
#include "RichText/CodeBlock.hpp"
#include "RichText/MarkdownBlock.hpp"
#include "Support/SharedText.hpp"
#include "UI/Shared/MarkdownRichText/BlockHeightEstimate.hpp"
#include "UI/Shared/MarkdownRichText/CodeColouring.hpp"
#include "UI/Shared/MarkdownRichText/CopyConfirmation.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownListModel.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownTableModel.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrune {

class Clock;
class Executor;

// What a block's height depends on besides its text: the width it is drawn at and the text size.
struct BlockLayout {
    double width = 0;
    int textSize = 0;
    bool operator==(const BlockLayout&) const = default;
};

// The blocks of one markdown text as a list model, one row per block, for views that draw each
// block by its kind. Long texts are parsed on the background executor; a new text changes the model
// by block identity: rows before the first changed block stay, a row whose block kept its identity
// (a growing paragraph, the open fence) gets one dataChanged, the rest are removed and inserted.
// There is never a reset, so while an answer streams only its open block's row changes. Prose longer
// than 4000 characters is converted, and code coloured, on the background executor too; what they
// made stays with the row, so a view the list re-creates draws it at once. Of many rows made at
// once (a finished answer, a parse landing), only those within about a window's height of either end
// are made; the others are parked at an estimated height until a view comes near them, so showing
// a long answer costs what the view shows, not the answer's length.
class MarkdownDocument : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view models that own a text")

    Q_PROPERTY(bool streaming READ streaming NOTIFY streamingChanged)

  public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdentityRole,
        TextRole,
        LevelRole,
        LanguageRole,
        CodeRole,
        FenceViewRole,
        FenceTitleRole,
        PlaceholderRole,
        OrderedRole,
        // A list's items (a MarkdownListModel).
        ItemsRole,
        UrlRole,
        OpenRole,
        // A code block's copy button says "Copied".
        CopiedRole,
        CopyEnabledRole,
        // A code block's body (a CodeBody): plain until its colours land.
        BodyRole,
        // The rich inline content of a heading, paragraph or quote (an InlineContent).
        InlineRole,
        // Tool output that is one address: the card's text.
        LinkTitleRole,
        // A table's model (a MarkdownTableModel): a growing table changes its last row only.
        TableRole,
        // A block let go while far from the view ("parked" kind): the height it took.
        ParkedHeightRole,
    };
    Q_ENUM(Role)

    MarkdownDocument(Executor& background, Executor& main, Clock& clock, QObject* parent = nullptr);
    ~MarkdownDocument() override;

    // Main thread. `streaming` marks the last block as open (fences stay plain, empty ones a placeholder).
    // The text is held once: the document and its background parse share its buffer.
    void setSource(SharedText source, bool streaming);
    // Main thread. Tool output: no markdown is read. One path or address becomes a link card
    // ("link", or "document" for a previewable file); anything else a copyable block whose addresses
    // are links.
    void setOutput(std::string text);
    const SharedText& source() const { return source_; }
    // The block a row shows; a copy shares its text, as the block models made for it do.
    const TWMarkdownText::MDBlock& block(int row) const { return rows_.at(std::size_t(row)).block; }
    // About what the document holds in memory: its source, the blocks and inline content made from
    // it (each a copy of its text, some twice), and each row's own keeping.
    std::size_t estimatedBytes() const;
    bool streaming() const { return streaming_; }

    // A block far from the view is let go: its row turns "parked" (a delegate of the height it took
    // in `layout`) until it is shown again. The row is removed and inserted, so the view makes the
    // delegate of its new kind; an open block is never parked.
    void park(int row, double height, BlockLayout layout);
    void unpark(int row);
    // The layout a parked row took its height in; none when the row is shown.
    std::optional<BlockLayout> parkedLayout(int row) const;
    // The view's measure and layout, which the heights of rows parked unmade are estimated at; rows
    // estimated at another layout are estimated again.
    void setTextMeasure(TextMeasure measure, BlockLayout layout);
    bool isOpen(int row) const;

    // While the text streams, the rows of new blocks are held back (`rowsHeld`) for the pacer, which
    // draws the document, to admit after each frame of its window (`admitHeldRows`): each admission
    // makes rows until a few milliseconds are spent (at least one), so neither a patch nor the
    // several blocks it can bring hold up a frame. With no pacer, or once the text has ended, every
    // row is made at once.
    void setFramePacer(QObject* pacer);
    void clearFramePacer(const QObject* pacer);
    void admitHeldRows();
    bool holdsRows() const { return rowsHeld_; }
    // While the view that paces the document is not settled (`OffscreenBlocks::settled`: a delegate
    // still being made, or the view let go by its list), a change of the text waits: its view makes
    // it after a frame finds it settled (`resumeHeldChange`), or the document does on a later turn of
    // the event loop once no view paces it.
    bool holdsChange() const { return heldChange_.has_value(); }
    void resumeHeldChange();
    // Main thread. Whether a document has a text but none of its rows yet (a long text whose first
    // parse has not landed): a view showing it now would show it empty and grow after.
    static bool anyAwaitingRows();

    // Puts a code block's text on the clipboard as it is written (blank lines included) and shows
    // "Copied" on its button until 1.6 s after the last click.
    Q_INVOKABLE void copyCode(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void streamingChanged();
    // Rows are held back until the pacer admits them.
    void rowsHeld();

  private:
    struct LaterDeleter {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    // What a row made off the GUI thread; it moves with the row while the block keeps its identity.
    struct Derived {
        std::unique_ptr<CodeColouring> colouring;
        // The inline content shown and the text it was made for: on the spot, or converted in full.
        std::string inlineSource;
        InlineContent shownInline;
        std::unique_ptr<DerivedContent<std::string, InlineContent>> longInline;
        // A list's items (a MarkdownListModel): a growing list changes its last item only.
        std::unique_ptr<MarkdownListModel, LaterDeleter> list;
        // Deleted on a later turn of the event loop: the delegate drawing it is let go by the view
        // when its row is removed, and must not see its model vanish before that.
        std::unique_ptr<MarkdownTableModel, LaterDeleter> table;
    };
    struct Parked {
        double height = 0;
        BlockLayout layout;
        // Never made: the height is an estimate (and nothing was derived for the row yet).
        bool estimated = false;
    };
    struct Row {
        TWMarkdownText::MDBlock block;
        std::string identity;
        bool open = false;
        // Tool output drawn as a card or a linked block, not as markdown.
        std::optional<CodeBlockChoice> output;
        std::shared_ptr<Derived> derived;
        // The height of a parked block and the layout it took it in.
        std::optional<Parked> parked;
        bool sameAs(const Row& other) const {
            return block == other.block && identity == other.identity && open == other.open &&
                   output == other.output;
        }
    };

    // Rebuilds the rows from the blocks to show; with the background parse's own blocks, only from
    // `firstChanged` on.
    void refresh(std::size_t firstChanged = 0);
    std::vector<Row> rowsOf(const std::vector<TWMarkdownText::MDBlock>& blocks, std::size_t from) const;
    void copiedChanged(const std::string& identity);
    void apply(std::vector<Row> tail, std::size_t from);
    // Makes the rows from `row` to the end of `tail` (which starts at row `from`), those that fit the
    // frame's budget when paced.
    void insertRows(std::vector<Row>& tail, std::size_t from, std::size_t row);
    // Removes the row and inserts it again with `parked`, so the view makes it anew.
    void replaceParked(int row, std::optional<Parked> parked);
    // Parks the new rows from `first` on that lie beyond `madeAtEachEnd` of both ends of them.
    void parkBeyondEnds(std::vector<Row>& rows, std::size_t first) const;
    bool viewBusy() const;
    bool awaitingRows() const;
    static std::unordered_set<const MarkdownDocument*>& liveDocuments();
    // The roles whose values differ between two states of one row: a growing block names what the
    // delegates of its kind read, and no binding of the others is woken.
    static QList<int> changedRoles(const Row& before, const Row& after);
    // Starts what the row needs made in the background (colours, long prose).
    void derive(Row& row);
    void derivedChanged(const Derived* derived, int role);
    InlineContent inlineContent(const Row& row) const;
    bool copyEnabled(const Row& row) const;

    Executor& background_;
    Executor& main_;
    SharedText source_;
    bool streaming_ = false;
    bool output_ = false;
    // More than 8000 characters: the blocks come from the background parse.
    bool longText_ = false;
    // The rows show the background parse's blocks, so its first changed index applies to them.
    bool rowsFromParse_ = false;
    std::vector<Row> rows_;
    QPointer<QObject> pacer_;
    // Blocks of the text have no rows yet: the pacer admits them.
    bool rowsHeld_ = false;
    bool admitting_ = false;
    // The first changed row of a change held while the view was busy.
    std::optional<std::size_t> heldChange_;
    TextMeasure measure_;
    BlockLayout measureLayout_;
    BackgroundBlockParse parse_;
    CopyConfirmation copies_;
};

} // namespace kestrune
