/*
 * Builds the Path Clinic's result text in the one shared ClinicLastMessage and copies it out to a
 * caller's buffer. Each Set* function replaces the message for one command's outcome. The Append*
 * functions then add count notes in the message's language: english records whether the text is
 * English-only, and notes are translated only when it is not. A fixed text set through
 * SetClinicMessage keeps its English source in key, while a formatted text clears it. Pieces are
 * formatted within a buffer size per message.
 */
#include "host/clinic/clinic_message.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "host/framework/translation.h"

namespace qkclinic {

using qkfw::FormatString;
using qkfw::FormatTranslated;
using qkfw::TranslatableText;
using qkfw::TranslateText;

// Every command writes this and CopyClinicMessage reads it. Each Set* call replaces it whole.
ClinicMessage ClinicLastMessage;

const wchar_t* const kClinicFaultMessage =
    TranslatableText(L"That operation failed inside the tool. Anything it changed so far is one Undo step (Ctrl+Z). "
                     L"If it repeats, say what was selected when it did.");

namespace {

// Formatting buffers of the commands' messages, terminator included.
constexpr std::size_t kIdentifyCap = 320;
constexpr std::size_t kClassCap = 320;
constexpr std::size_t kSizeCap = 256;
constexpr std::size_t kDuplicateCap = 256;
constexpr std::size_t kOverlapCap = 320;
constexpr std::size_t kClearedCap = 128;
constexpr std::size_t kSharedCutCap = 360;
constexpr std::size_t kCleanerDeleteCap = 256;
constexpr std::size_t kNoteCap = 128;

// Notes for changes the program refused. They follow the language of the
// message they end: English after the English-only messages.
const wchar_t* const kNotSelectedNote = TranslatableText(L" %d object(s) could not be selected.");
const wchar_t* const kNotRemovedNote = TranslatableText(L" %d marker(s) could not be removed.");
const wchar_t* const kNotDrawnNote = TranslatableText(L" %d marker(s) could not be drawn.");
// Not marked translatable. Its one user here, SetOverlapMessage, passes translated = false.
const wchar_t* const kNotDeletedNote = L" %d object(s) could not be deleted.";
const wchar_t* const kUnreadNote =
    TranslatableText(L" %d object(s) could not be read and were skipped.");
const wchar_t* const kChangedSinceFindNote = TranslatableText(L" %d left as they were - changed since Find.");
const wchar_t* const kNotChangedNote = TranslatableText(L" %d object(s) could not be changed.");
const wchar_t* const kLayersUnlistedNote =
    TranslatableText(L" The layers could not be listed - earlier markers may remain.");
// Said as the other tools say it, after the outcome.
const wchar_t* const kUnitLeftText =
    TranslatableText(L"CorelDRAW would not put the document's unit back, so it is left in millimetres.");

// An empty result for a zero or negative count lets callers append it unconditionally.
std::wstring Note(std::size_t cap, const wchar_t* format, int count, bool translated) {
    if (count <= 0) return {};
    return translated ? FormatTranslated(cap, format, count) : FormatString(cap, format, count);
}

// A note without a count, in the language of the message it ends.
std::wstring FixedNote(const wchar_t* text, bool given, bool translated) {
    if (!given) return {};
    return translated ? TranslateText(text) : std::wstring(text);
}

// text + more, cut to the message's buffer.
std::wstring Joined(std::size_t cap, const std::wstring& text, const std::wstring& more) {
    // An empty addition returns text as it stands, without passing it through the buffer cut.
    return more.empty() ? text : FormatString(cap, L"%ls%ls", text.c_str(), more.c_str());
}

}  // namespace

// Keeps the English source in key and shows its translation. english = false makes later notes
// translated too. A null argument gives an empty key.
void SetClinicMessage(const wchar_t* english) {
    ClinicLastMessage.key = english ? english : L"";
    ClinicLastMessage.text = TranslateText(ClinicLastMessage.key);
    ClinicLastMessage.english = false;
}

// english tells the Append* notes which language to follow.
void SetClinicText(std::wstring text, bool english) {
    ClinicLastMessage.key = L"";
    ClinicLastMessage.text = std::move(text);
    ClinicLastMessage.english = english;
}

void AppendUnreadNote(int count) {
    AppendClinicText(Note(kNoteCap, kUnreadNote, count, !ClinicLastMessage.english));
}

void AppendNotSelectedNote(int count) {
    AppendClinicText(Note(kNoteCap, kNotSelectedNote, count, !ClinicLastMessage.english));
}

// The three notes are joined and appended once. Each one is empty when its count is zero or its
// flag is unset.
void AppendMarkerNotes(const MarkerNotes& m) {
    const bool translated = !ClinicLastMessage.english;
    AppendClinicText(Note(kNoteCap, kNotDrawnNote, m.notDrawn, translated) +
                     Note(kNoteCap, kNotRemovedNote, m.notRemoved, translated) +
                     FixedNote(kLayersUnlistedNote, m.layersUnlisted, translated));
}

// The space is added here because the unit text, unlike the count notes, does not start with one.
void AppendUnitNote() { AppendClinicText(L" " + FixedNote(kUnitLeftText, true, !ClinicLastMessage.english)); }

void AppendClinicText(const std::wstring& more) { ClinicLastMessage.text += more; }

// Copies at most cap - 1 characters and always terminates. With cap 5 and a 10-character text, 4
// characters are copied and 4 is returned. A null buffer or cap <= 0 writes nothing and returns 0.
int CopyClinicMessage(wchar_t* buffer, int cap) {
    if (!buffer || cap <= 0) return 0;
    const std::size_t n = std::min(ClinicLastMessage.text.size(), static_cast<std::size_t>(cap) - 1);
    std::wmemcpy(buffer, ClinicLastMessage.text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

void SetIdentifyMessage(const IdentifyOutcome& o) {
    std::wstring text;
    // Three outcomes: nothing found (with a cleared note when old markers went), more hits than
    // the limit, or a plain count. The 3000 in the text matches kMaxCheckHits in the check engine,
    // so changing one needs the other.
    if (o.hits <= 0) {
        text = FormatTranslated(kIdentifyCap, L"No problems found in the %d object(s) scanned.", o.scanned);
        if (o.removed > 0) text = Joined(kIdentifyCap, text, TranslateText(L" Previous markers cleared."));
    } else if (o.overflowed) {
        text = FormatTranslated(kIdentifyCap, L"%d problem(s) marked - and there were more than the 3000 limit.",
                                o.marked);
    } else {
        text = FormatTranslated(kIdentifyCap, L"%d problem(s) marked.", o.marked);
    }
    // Notes are built translated, to match the translated text above.
    text = Joined(kIdentifyCap, text, Note(kIdentifyCap, kNotDrawnNote, o.notDrawn, true));
    text = Joined(kIdentifyCap, text, Note(kIdentifyCap, kNotRemovedNote, o.notRemoved, true));
    SetClinicText(Joined(kIdentifyCap, text, FixedNote(kLayersUnlistedNote, o.layersUnlisted, true)));
}

void SetClassMessage(const ClassOutcome& o) {
    static const wchar_t* const kNone[3][2] = {
        {TranslatableText(L"No open vectors on the page."), TranslatableText(L"No open vectors in the selection.")},
        {TranslatableText(L"No closed vectors on the page."), TranslatableText(L"No closed vectors in the selection.")},
        {TranslatableText(L"No mixed vectors on the page."), TranslatableText(L"No mixed vectors in the selection.")},
    };
    static const wchar_t* const kSelected[3] = {
        TranslatableText(L"%d open vector(s) selected of %d object(s)."),
        TranslatableText(L"%d closed vector(s) selected of %d object(s)."),
        TranslatableText(L"%d mixed vector(s) selected of %d object(s)."),
    };
    // Any class other than 0 or 1 takes the mixed row, so the tables are never indexed out of
    // range.
    const int r = o.cls == 0 ? 0 : o.cls == 1 ? 1 : 2;
    // Column 0 is for a page scan and 1 for a selection. The fixed text goes through
    // SetClinicMessage, so its key is kept.
    if (o.chosen == 0)
        SetClinicMessage(kNone[r][o.pageScanned ? 0 : 1]);
    else
        SetClinicText(FormatTranslated(kClassCap, kSelected[r], o.selected, o.scanned));
    std::wstring more;
    // Only for open vectors: combined objects that also carry open sub-paths are counted in mixed
    // and named apart.
    if (o.cls == 0 && o.mixed > 0)
        more = FormatTranslated(kClassCap,
                                L"  (%d combined object(s) also carry open sub-paths - those are still nested.)",
                                o.mixed);
    // chosen - selected counts the refused ones: 5 chosen and 3 selected give " 2 object(s) could
    // not be selected."
    more += Note(kClassCap, kNotSelectedNote, o.chosen - o.selected, true);
    // Joined rather than AppendClinicText, so the result stays within kClassCap.
    if (!more.empty()) ClinicLastMessage.text = Joined(kClassCap, ClinicLastMessage.text, more);
}

void SetUnknownClassMessage(int cls) {
    SetClinicText(FormatTranslated(
        kClassCap, L"Vector class %d is unknown - use 0 (open), 1 (closed) or 2 (mixed). Nothing was changed.", cls));
}

void SetSizeMessage(const SizeOutcome& o) {
    // English-only. %.4g keeps four significant digits, so a limit of 12.5 prints as 12.5 and
    // 1234567 as 1.235e+06.
    const std::wstring text = FormatString(kSizeCap, L"%d object(s) selected of %d - %ls %ls %.4g %ls.", o.selected,
                                           o.scanned, o.byLength ? L"length" : L"closed area",
                                           o.under ? L"under" : L"over", o.limit, o.byLength ? L"mm" : L"mm2");
    // true marks the text as English, so notes appended later stay English.
    SetClinicText(Joined(kSizeCap, text, Note(kSizeCap, kNotSelectedNote, o.notSelected, false)), true);
}

void SetDuplicateMessage(const DuplicateOutcome& o) {
    std::wstring text;
    // samePlace picks the word duplicate over identical. groups is reported as the originals left
    // out, one per group.
    if (o.chosen == 0)
        text = o.samePlace ? FormatTranslated(kDuplicateCap, L"No duplicate copies found in the %d object(s) scanned.",
                                              o.scanned)
                           : FormatTranslated(kDuplicateCap, L"No identical copies found in the %d object(s) scanned.",
                                              o.scanned);
    else
        text = o.samePlace
                   ? FormatTranslated(kDuplicateCap, L"%d duplicate copy/copies selected, %d original(s) left out.",
                                      o.selected, o.groups)
                   : FormatTranslated(kDuplicateCap, L"%d identical copy/copies selected, %d original(s) left out.",
                                      o.selected, o.groups);
    SetClinicText(Joined(kDuplicateCap, text, Note(kDuplicateCap, kNotSelectedNote, o.chosen - o.selected, true)));
}

void SetOverlapMessage(const OverlapOutcome& o) {
    std::wstring text;
    if (o.found == 0)
        text = FormatString(kOverlapCap, L"Nothing is drawn twice - %d object(s) checked%ls.", o.scanned,
                            o.curved > 0 ? L", curves excluded" : L"");
    else if (o.deleting)
        text = FormatString(kOverlapCap, L"%d object(s) deleted of %d.", o.done, o.scanned);
    else
        text = FormatString(kOverlapCap,
                            L"%d object(s) selected of %d - every millimetre of each is already drawn by others.",
                            o.done, o.scanned);
    // found - done counts the objects the program refused, worded for deleting or for selecting.
    const wchar_t* note = o.deleting ? kNotDeletedNote : kNotSelectedNote;
    SetClinicText(Joined(kOverlapCap, text, Note(kOverlapCap, note, o.found - o.done, false)), true);
}

void SetClearedMessage(int removed, int notRemoved) {
    SetClinicText(Joined(kClearedCap, FormatTranslated(kClearedCap, L"%d marker(s) removed.", removed),
                         Note(kClearedCap, kNotRemovedNote, notRemoved, true)));
}

void SetSharedCutMessage(const SharedCutOutcome& o) {
    // %.0f rounds the length to whole millimetres, so 12.6 shows as 13.
    const std::wstring text = FormatTranslated(kSharedCutCap,
                                               L"Shared: %d object(s) changed, %d removed (drawn wholly by others), "
                                               L"%.0f mm no longer cut twice. Ctrl+Z undoes it.",
                                               o.changed, o.removed, o.length);
    const std::wstring notes =
        Note(kNoteCap, kChangedSinceFindNote, o.left, true) + Note(kNoteCap, kNotChangedNote, o.refused, true);
    SetClinicText(Joined(kSharedCutCap, text, notes));
}

void SetCleanerDeleteMessage(const CleanerDeleteOutcome& o) {
    std::wstring text = FormatTranslated(
        kCleanerDeleteCap, L"%d duplicate(s) deleted - the originals are untouched. Ctrl+Z brings them back.", o.deleted);
    // Each note appears only for a positive count, in the order gone, changed, refused.
    text = Joined(kCleanerDeleteCap, text, Note(kNoteCap, TranslatableText(L" %d were already gone."), o.gone, true));
    text = Joined(kCleanerDeleteCap, text, Note(kNoteCap, kChangedSinceFindNote, o.changed, true));
    text = Joined(kCleanerDeleteCap, text, Note(kNoteCap, TranslatableText(L" %d could not be deleted."), o.refused, true));
    SetClinicText(std::move(text));
}

}  // namespace qkclinic
