// Path Clinic's last message: the outcome text of the last command, read
// back by PCH_LastMessage and shown by the panel, and the texts of each
// command's outcome. Platform-free (wide strings and the translation table).
#pragma once

#include <string>

namespace qkclinic {

struct ClinicMessage {
    std::wstring text;       // in the current language
    const wchar_t* key = L"";  // the English literal of a fixed message; "" after a formatted one
    bool english = false;      // a message that is English in every language
};

// Process-wide; UI thread only.
extern ClinicMessage ClinicLastMessage;

// What a guard leaves when a fault ends a command: the command's undo step
// has closed over whatever it had changed by then.
extern const wchar_t* const kClinicFaultMessage;

// A fixed message: key = english, text = its translation.
void SetClinicMessage(const wchar_t* english);
// A formatted message: key "". english: a message that is not translated.
void SetClinicText(std::wstring text, bool english = false);
// More text after the message; the key stays.
void AppendClinicText(const std::wstring& more);

// Copies min(length, cap - 1) characters and a terminator; returns the number
// copied. Nothing for a null buffer or cap <= 0 (returns 0).
int CopyClinicMessage(wchar_t* buffer, int cap);

// ---- outcomes ---------------------------------------------------------------
// Counts of what the program did and refused; each sets ClinicLastMessage.

struct IdentifyOutcome {
    int scanned = 0;
    int hits = 0;        // crossings found
    int marked = 0;      // circles drawn
    bool overflowed = false;
    int removed = 0;     // old markers deleted
    int notRemoved = 0;  // old markers whose deletion the program refused
    int notDrawn = 0;    // crossings whose marker the program would not draw
    bool layersUnlisted = false;  // the marker layer could not be looked for: old markers may stay
};
void SetIdentifyMessage(const IdentifyOutcome& o);

struct ClassOutcome {
    int cls = 0;  // 0 open, 1 closed, 2 mixed
    int chosen = 0;
    int selected = 0;  // of the chosen, those the program selected
    int scanned = 0;
    bool pageScanned = false;
    int mixed = 0;
};
void SetClassMessage(const ClassOutcome& o);
// A class other than 0, 1 or 2 asked for: nothing was looked at.
void SetUnknownClassMessage(int cls);

struct SizeOutcome {
    int selected = 0;
    int notSelected = 0;
    int scanned = 0;
    bool byLength = false;
    bool under = false;
    double limit = 0.0;
};
void SetSizeMessage(const SizeOutcome& o);

struct DuplicateOutcome {
    bool samePlace = false;
    int chosen = 0;
    int selected = 0;
    int groups = 0;
    int scanned = 0;
};
void SetDuplicateMessage(const DuplicateOutcome& o);

struct OverlapOutcome {
    bool deleting = false;
    int found = 0;
    int done = 0;  // of the found, those deleted or selected
    int scanned = 0;
    int curved = 0;
};
void SetOverlapMessage(const OverlapOutcome& o);

void SetClearedMessage(int removed, int notRemoved);

// Shared lines cut: the shapes changed and removed, the millimetres no
// longer cut twice, and the planned shapes left because they changed.
struct SharedCutOutcome {
    int changed = 0;
    int removed = 0;
    int left = 0;
    double length = 0.0;
    int refused = 0;  // planned shapes whose new outline or removal the program refused
};
void SetSharedCutMessage(const SharedCutOutcome& o);

// The cleaner's delete: the copies deleted, and those already gone, changed
// since Find or refused by the program.
struct CleanerDeleteOutcome {
    int deleted = 0;
    int gone = 0;
    int changed = 0;
    int refused = 0;
};
void SetCleanerDeleteMessage(const CleanerDeleteOutcome& o);

// Notes after the message, in its language (English after an English-only
// one); nothing for a count of 0.
// Shapes left out because the program would not give them in full.
void AppendUnreadNote(int count);
// Shapes the program would not select.
void AppendNotSelectedNote(int count);

// What became of the marks a command drew or cleared on its way.
struct MarkerNotes {
    int notDrawn = 0;
    int notRemoved = 0;
    bool layersUnlisted = false;  // the marker layer could not be looked for
};
void AppendMarkerNotes(const MarkerNotes& m);

// The program would not put the document's unit back: the drawing is left
// in millimetres, which no outcome may pass over.
void AppendUnitNote();

}  // namespace qkclinic
