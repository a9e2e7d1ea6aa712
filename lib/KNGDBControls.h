#pragma once
// TKNGDBNavigator: the button bar above the grids that drives the dataset behind a data source.
//
// 25 buttons in five groups (navigation; editing; bookmark, filter and search; printing and
// export; the end button), of which each screen shows a chosen set. The bar performs the dataset
// operations of the first twenty buttons itself; for filter, search, printing, report editing,
// export and the end button it only keeps the button states and leaves the work to the
// screen's BeforeAction and AfterAction handlers. Button states follow the dataset: navigation
// by its position, editing by its state and whether it can be modified, delete and the printing
// buttons by whether it is empty.
//
// A click (mouse, Space on the marked button, or the auto-repeat of the four moving buttons:
// 400 ms, then every 100 ms) runs BeforeAction, which may change the button or refuse the
// action, then the built-in action, then AfterAction. A dataset error from a click is shown as
// the program's error message and skips AfterAction; Click (for code) lets it pass. A button
// click given while another click of the bar still runs (under its question) is dropped, and a
// held button stops repeating when its click is refused or fails, or a question opens.
//
// The bookmark ("Merker setzen") goes with its record when the bar deletes that record; one
// deleted elsewhere is found out at "Gehe zu Merker", which then says that the record no longer
// exists and forgets the bookmark. A record that a filter, range or master record hides is still
// there: "Gehe zu Merker" says so and keeps the bookmark, and goes to it once it shows again.
// The bookmark goes when the dataset closes (as it does to be emptied or opened on another
// table), or the bar's data source does, changes, or shows another dataset.
#include "platform/db/DataSource.h"
#include "platform/rtl/EnumSet.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vxlib {

enum TKNGNavBtns {
    nbFirst,
    nbPriorSet,
    nbPrior,
    nbNext,
    nbNextSet,
    nbLast,
    nbInsert,
    nbCopyRecord,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbSetBookmark,
    nbGotoBookmark,
    nbClearBookmark,
    nbEnterFilter,
    nbCancelFilter,
    nbSearch,
    nbSearchNext,
    nbPrintList,
    nbPrintrecord,
    nbEditReport,
    nbExport,
    nbProgEnde
};
inline constexpr int NavButtonCount = nbProgEnde + 1;
using TKNGNavBtnSet = platform::TEnumSet<TKNGNavBtns>;
enum TKNGNavOrientation { orHorizontal, orVertical };
// Where a control sits in its parent: along one edge (the whole width or height of the parent,
// following its resizes), the whole parent (alClient), or wherever it was put (alNone).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TKNGDBNavigator;

using EKNGNavBefore = std::function<void(TKNGDBNavigator& Sender, TKNGNavBtns& Button, bool& ProcessAction)>;
using EKNGNavInter = std::function<void(TKNGDBNavigator& Sender, TKNGNavBtns& Button)>;
using EKNGNavAfter = std::function<void(TKNGDBNavigator& Sender, TKNGNavBtns Button)>;

// The default hints, German.
const std::string& DefaultNavHint(TKNGNavBtns button);

class TKNGNavButton : public QToolButton {
    Q_OBJECT
public:
    TKNGNavButton(TKNGDBNavigator& bar, TKNGNavBtns index);
    TKNGNavBtns Index() const { return FIndex; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A modal window opened while the button is held takes the mouse: its release never comes
    // back here, so the button lets go (and stops repeating) when its window is blocked.
    bool event(QEvent* event) override;

private:
    TKNGDBNavigator& FBar;
    TKNGNavBtns FIndex;
};

class TKNGDBNavigator : public QFrame {
    Q_OBJECT
public:
    explicit TKNGDBNavigator(QWidget* parent = nullptr);
    ~TKNGDBNavigator() override;

    platform::TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(platform::TDataSource* value);
    TKNGNavBtnSet VisibleButtons() const { return FVisibleButtons; }
    void SetVisibleButtons(TKNGNavBtnSet value);
    // The custom hints by button position; an empty entry keeps the default hint.
    const std::vector<std::string>& Hints() const { return FHints; }
    void SetHints(const std::vector<std::string>& value);
    bool ConfirmDelete = true;
    std::string ConfirmDeleteText = "Möchten Sie die Datensätze löschen ?";
    bool ConfirmCancel = false;
    std::string ConfirmCancelText = "Möchten Sie die Änderungen am Datensatz verwerfen ?";
    int MoveBySet() const { return FMoveBySet; }
    // Raises platform::Exception "MoveBy Menge muß mindestens 2 sein !" for less than 2.
    void SetMoveBySet(int value);
    int GroupSpace() const { return FGroupSpace; }
    void SetGroupSpace(int value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    TKNGNavOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TKNGNavOrientation value);
    // Pictures of the buttons by position; a button without one keeps its own glyph.
    void SetImages(const std::vector<QIcon>& images);
    // Aligning left or right turns a horizontal bar vertical, top or bottom a vertical bar
    // horizontal; then the bar takes its place in the parent.
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    // Receives the focus after insert, copy and edit; forgotten when it goes away.
    QPointer<QWidget> FocusEditControl;

    EKNGNavBefore BeforeAction;
    EKNGNavInter InterAction;
    EKNGNavAfter AfterAction;

    TKNGNavButton& Button(TKNGNavBtns button) const { return *FButtons[button]; }
    // The buttons that are enabled now.
    TKNGNavBtnSet EnabledButtons() const { return FEnabledButtons; }
    bool HasBookmark() const { return !FBookmark.empty(); }
    void DropBookmark()
    {
        FBookmark.clear();
        FBookmarkDataSet = nullptr;
    }
    // The button with the keyboard focus mark.
    TKNGNavBtns FocusedButton() const { return FFocused; }
    // Smallest size the visible buttons need.
    QSize MinimumBarSize() const;

    // Runs the button action; dataset errors pass to the caller.
    void Click(TKNGNavBtns button);

    // The three state rules.
    void ActiveChanged();
    void DataChanged();
    void EditingChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TLink : public platform::TDataLink {
    public:
        explicit TLink(TKNGDBNavigator& bar)
            : FBar(bar)
        {
        }

    protected:
        void ActiveChanged() override { FBar.ActiveChanged(); }
        void DataSetChanged() override { FBar.DataChanged(); }
        void EditingChanged() override { FBar.EditingChanged(); }

    private:
        TKNGDBNavigator& FBar;
    };

    void ButtonClicked(TKNGNavBtns button);
    void RunAction(TKNGNavBtns button);
    // Asks the question; true on "Ja" when the bar, its dataset and the dataset's record and
    // state are still those it was asked about.
    bool Confirmed(const std::string& text);
    void SetEnabled(TKNGNavBtns button, bool enabled);
    void RecordEnabled();
    // Drops the stored bookmark; only "Merker setzen" stays enabled of the three.
    void ForgetBookmark();
    // The bookmark is of the dataset the bar is watching now.
    bool BookmarkIsOfDataSet() const;
    void FocusEditor();
    void ApplyHints();
    void LoadGlyphs();
    void LayOut();
    void ApplyAlign();
    bool LinkActive() const;
    // The link is active and shows this dataset.
    bool StillShows(const platform::TDataSet* dataSet) const;

    TLink FLink;
    std::array<TKNGNavButton*, NavButtonCount> FButtons {};
    TKNGNavBtnSet FVisibleButtons;
    TKNGNavBtnSet FEnabledButtons;
    std::vector<std::string> FHints;
    std::vector<QIcon> FImages;
    int FMoveBySet = 10;
    int FGroupSpace = 10;
    bool FFlat = false;
    TKNGNavOrientation FOrientation = orHorizontal;
    TAlign FAlign = alNone;
    QPointer<QWidget> FAlignParent; // the parent whose resizes the alignment follows
    platform::TBookmark FBookmark;
    platform::TDataSet* FBookmarkDataSet = nullptr; // the dataset the bookmark was taken of
    TKNGNavBtns FFocused = nbFirst;
    bool FLayingOut = false;
    // Clicks running now (a handler's question lets further events in).
    int FClicking = 0;
    // The last click's BeforeAction refused its action.
    bool FRefused = false;
    // Counts the times the bar lost its dataset (closed, freed, its data source gone).
    unsigned FWatchCount = 0;
};

} // namespace vxlib
