#include "ui/pdoxmaskvalidator.h"

#include "ui/controls.h"
#include "ui/qvymsgdialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>

namespace {

// Pictures and inputs are cut to this many characters, and the fill limit never exceeds it.
constexpr int kMaxPicture = 255;

// Ambiguous counts as finished: the part matched completely, but optional elements could still
// take more input.
bool Finished(int r) {
    return r == prComplete || r == prAmbiguous;
}
// The input ran out before the picture part did; prIncompNoFill is the variant after an optional
// element, which Match does not autofill.
bool Unfinished(int r) {
    return r == prIncomplete || r == prIncompNoFill;
}

QChar Upper(QChar c) {
    return c.toUpper();
}
QChar Lower(QChar c) {
    return c.toLower();
}
bool IsLetter(QChar c) {
    return c.isLetter();
}
bool IsDigit(QChar c) {
    // Only ASCII digits count, while IsLetter accepts any Unicode letter.
    return c >= u'0' && c <= u'9';
}

[[noreturn]] void SyntaxError(const QString& detail, int position) {
    throw EPdoxMaskError(QStringLiteral("Syntax error in paradox mask:\r\n") + detail, position);
}

// The matcher's state; positions are 1-based as in the picture language's descriptions.
class TMatcher {
public:
    // S refers to the caller's string, so conversions and filled literals reach the caller.
    TMatcher(const QString& picture, QString& input, int maxLength)
        : P(picture.left(kMaxPicture)), S(input), MaxLength(qMin(maxLength, kMaxPicture)) {}

    TPicResult Match(int& taken, bool fill) {
        T = 1;
        int result;
        if (P.isEmpty())
            result = prComplete;
        else if (S.isEmpty())
            result = prEmpty;
        else {
            I = 1;
            J = 1;
            // The bound is one past the last picture character, since positions are 1-based and
            // bounds exclusive.
            result = Alternatives(P.size() + 1);
            // A match that stopped before the input's end leaves characters the picture has no
            // place for.
            if (result != prError && result != prSyntax && J <= S.size())
                result = prError;
            // Only a plain incomplete is filled; after an optional or repeated element the user
            // may still be typing into that element.
            if (result == prIncomplete && fill) {
                bool filled = false;
                // Copies literals from the stop point up to the first placeholder or operator:
                // picture "###-###" with input "123" stops at '-', appends it, and the rematch
                // finds "123-" incomplete. After ';' the next character is copied even if it is an
                // operator.
                while (I <= P.size() && !QStringLiteral("!#&~*,?@[]{}").contains(p(I))) {
                    if (p(I) == u';')
                        ++I;
                    if (I <= P.size() && S.size() < MaxLength) {
                        S.append(p(I));
                        filled = true;
                    }
                    ++I;
                }
                // The rematch starts over so that the appended literals are checked like typed
                // ones.
                I = 1;
                J = 1;
                if (filled)
                    result = Alternatives(P.size() + 1);
            }
        }
        taken = T;
        // Callers see ambiguous as complete and both incomplete kinds as incomplete; only the
        // matcher tells them apart.
        if (result == prAmbiguous)
            return prComplete;
        if (result == prIncompNoFill)
            return prIncomplete;
        return TPicResult(result);
    }

private:
    QChar p(int i) const { return P[i - 1]; }

    // The stored character is the converted one (upper case, lower case or the picture's literal),
    // which is how the edit's text gets its case and literals.
    void Take(QChar c) {
        S[J - 1] = c;
        ++I;
        ++J;
        ++T;
    }

    // Just past the element at X, never past E.
    int ElementEnd(int x, int e) const {
        if (x >= e)
            return e;
        const QChar c = p(x);
        // Walks to the matching closing bracket, counting nesting and stepping over escaped
        // characters: in "[a[b]]c", starting at the first '[', the depth runs 1,1,2,2,1,0 and the
        // answer is the position of 'c'.
        if (c == u'[' || c == u'{') {
            int depth = 0;
            int k = x;
            while (k < e) {
                const QChar ch = p(k);
                if (ch == u';') {
                    k += 2;
                    continue;
                }
                if (ch == u'[' || ch == u'{')
                    ++depth;
                else if (ch == u']' || ch == u'}')
                    --depth;
                ++k;
                if (depth == 0)
                    break;
            }
            // With an unclosed bracket the walk reaches E before the depth returns to 0, so the
            // bound caps it.
            return qMin(k, e);
        }
        if (c == u';')
            return qMin(x + 2, e);
        // An iteration spans its count digits and the element it repeats.
        if (c == u'*') {
            int k = x + 1;
            while (k < e && IsDigit(p(k)))
                ++k;
            return k >= e ? e : ElementEnd(k, e);
        }
        return x + 1;
    }

    bool SkipToAlternative(int e) {
        while (I < e && p(I) != u',') {
            const int next = ElementEnd(I, e);
            // The I + 1 fallback keeps the loop moving if ElementEnd makes no progress.
            I = next > I ? next : I + 1;
        }
        ++I;
        return I < e;
    }

    // Tries each comma-separated alternative from the same input position. An earlier incomplete
    // alternative outranks a later one that finishes having taken fewer characters: picture
    // "abc,a" with input "ab" gives "abc" incomplete at J=3 and "a" finished at J=2, so the answer
    // is incomplete at the first one's stop, ready to fill "c".
    int Alternatives(int e) {
        int restartI = I;
        const int restartJ = J;
        bool incompleteSeen = false;
        int incompleteI = 0, incompleteJ = 0;
        for (;;) {
            int r = Scan(e);
            if (Finished(r) && incompleteSeen && J < incompleteJ) {
                r = prIncomplete;
                J = incompleteJ;
            }
            // A failed or incomplete attempt rewinds both indexes so that the next alternative
            // starts from the same input.
            if (r == prError || r == prIncomplete) {
                // Only the first incomplete stop is remembered; it is answered when no alternative
                // finishes.
                if (r == prIncomplete && !incompleteSeen) {
                    incompleteSeen = true;
                    incompleteI = I;
                    incompleteJ = J;
                }
                I = restartI;
                J = restartJ;
                if (!SkipToAlternative(e)) {
                    if (incompleteSeen) {
                        I = incompleteI;
                        J = incompleteJ;
                        return prIncomplete;
                    }
                    return r;
                }
                restartI = I;
                continue;
            }
            // Complete after an incomplete alternative is ambiguous, because the input could still
            // grow into the longer alternative.
            return r == prComplete && incompleteSeen ? prAmbiguous : r;
        }
    }

    // When the input runs out in the middle of a scan, the alternative may stop there if
    // everything left in it is an optional group or a count-less iteration. A result that is not
    // unfinished (prEmpty, when this scan has taken nothing yet) passes unchanged.
    int CheckOptionalTail(int q, int e) const {
        if (!Unfinished(q))
            return q;
        int k = I;
        while (k < e) {
            // An iteration with a count is required, so it ends the optional run.
            if (p(k) == u'[' || (p(k) == u'*' && !(k + 1 < e && IsDigit(p(k + 1)))))
                k = ElementEnd(k, e);
            else
                break;
        }
        return k >= e ? prAmbiguous : q;
    }

    int Group(int e) {
        const int end = ElementEnd(I, e);
        ++I;
        // end - 1 is the closing bracket, which bounds the inner alternatives.
        const int r = Alternatives(end - 1);
        if (!Unfinished(r))
            I = end;
        return r;
    }

    int Iteration(int e) {
        ++I;
        // Every round that counts takes a character, and the input has at most kMaxPicture of them: a larger
        // count repeats no differently, and however many digits it has it never overflows.
        int count = 0;
        while (I < e && IsDigit(p(I))) {
            count = qMin(count * 10 + p(I).digitValue(), kMaxPicture + 1);
            ++I;
        }
        // A count with nothing after it in this bound has nothing to repeat.
        if (I >= e)
            return prSyntax;
        const int k = I;
        const int end = ElementEnd(k, e);
        int r = prEmpty;
        // With a count, every round must finish: "*3#" with input "12" takes two digits, and the
        // third round finds no input (prEmpty), which is answered as incomplete.
        if (count > 0) {
            for (int round = 0; round < count; ++round) {
                I = k;
                const int before = J;
                r = Alternatives(end);
                if (!Finished(r))
                    return r == prEmpty ? prIncomplete : r;
                // A round that took nothing leaves the state as it found it (a letter's case aside, which no
                // test here looks at): every round left would take nothing and answer the same.
                if (J == before)
                    break;
            }
            I = end;
            return r;
        }
        // Without a count, rounds run until one does not finish.
        for (;;) {
            I = k;
            const int before = J;
            r = Alternatives(end);
            if (!Finished(r))
                break;
            if (r == prAmbiguous && I == end) {
                r = prComplete;
                break;
            }
            if (J == before) // nothing taken: another round would take nothing either
                break;
        }
        // Zero further rounds are acceptable, so a round with no input or a mismatch makes the
        // iteration ambiguous instead of failing; Alternatives has already rewound that round's
        // input.
        if (r == prEmpty || r == prError)
            r = prAmbiguous;
        I = end;
        return r;
    }

    // q holds the state after the last element: prEmpty before any element, prIncompNoFill when
    // the last element was optional, and prIncomplete otherwise. Reaching the end of the part
    // turns these into ambiguous or complete.
    int Scan(int e) {
        int q = prEmpty;
        // "<", not "!=": in a picture that failed the syntax check (an unclosed bracket) a group can end
        // before its first element, and the scan must stop there rather than read on past the picture.
        while (I < e && p(I) != u',') {
            if (J > S.size())
                return CheckOptionalTail(q, e);
            const QChar c = S[J - 1];
            switch (p(I).unicode()) {
            case u'#':
                if (!IsDigit(c))
                    return prError;
                Take(c);
                break;
            case u'?':
                if (!IsLetter(c))
                    return prError;
                Take(c);
                break;
            case u'&':
                if (!IsLetter(c))
                    return prError;
                Take(Upper(c));
                break;
            case u'~':
                if (!IsLetter(c))
                    return prError;
                Take(Lower(c));
                break;
            case u'!':
                Take(Upper(c));
                break;
            case u'@':
                Take(c);
                break;
            case u'*':
                q = Iteration(e);
                if (!Finished(q))
                    return q;
                break;
            case u'{':
                q = Group(e);
                if (!Finished(q))
                    return q;
                break;
            // An optional group that does not match is skipped, and its rewound input is left for
            // the next element.
            case u'[':
                q = Group(e);
                if (Unfinished(q))
                    return q;
                if (q == prError)
                    q = prAmbiguous;
                break;
            // Literals compare without regard to case, and a typed space stands for any literal.
            // The picture's own character is stored, so with "###-###" the input "123 456" becomes
            // "123-456".
            default:
                if (p(I) == u';')
                    ++I;
                // A ';' at the very end leaves no literal to match.
                if (I >= e)
                    return prError;
                if (Upper(p(I)) != Upper(c) && c != u' ')
                    return prError;
                Take(p(I));
                break;
            }
            q = q == prAmbiguous ? prIncompNoFill : prIncomplete;
        }
        return q == prIncompNoFill ? prAmbiguous : prComplete;
    }

    QString P;
    QString& S;
    int MaxLength;
    int I = 1, J = 1, T = 1;
};

} // namespace

// One left-to-right pass with a stack of the expected closing brackets; characters after ';' are
// never read as operators.
void CheckPictureSyntax(const QString& picture) {
    QString stack;
    const int n = int(picture.size());
    int i = 0;
    while (i < n) {
        const QChar c = picture[i];
        if (c == u'*') {
            ++i;
            while (i < n && IsDigit(picture[i]))
                ++i;
            // A count must be followed by something to repeat: not the end, another '*' or a
            // closing bracket.
            if (i >= n || picture[i] == u'*' || picture[i] == u']' || picture[i] == u'}')
                SyntaxError(QStringLiteral("Expecting char to iterat"), i + 1);
            continue;
        }
        if (c == u';') {
            i += 2;
            continue;
        }
        if (c == u'[' || c == u'{') {
            // Nesting is limited to 32 open brackets.
            if (stack.size() >= 32)
                SyntaxError(QStringLiteral("Too many brackets"), i + 1);
            stack.append(c == u'[' ? u']' : u'}');
            ++i;
            continue;
        }
        if (c == u']' || c == u'}') {
            if (stack.isEmpty())
                SyntaxError(QStringLiteral("Bracket CLOSE without bracket OPEN : '%1'").arg(c), i + 1);
            const QChar expected = stack.back();
            stack.chop(1);
            if (expected != c)
                SyntaxError(QStringLiteral("Bracket error : expecting '%1'").arg(expected), i + 1);
            if (i > 0 && (picture[i - 1] == u'[' || picture[i - 1] == u'{') && !(i >= 2 && picture[i - 2] == u';'))
                SyntaxError(QStringLiteral("Brackets may not be empty"), i + 1);
            ++i;
            continue;
        }
        ++i;
    }
    if (!stack.isEmpty())
        SyntaxError(QStringLiteral("Unexpected end : '%1' expected").arg(stack.back()), n);
    // A lone trailing ';' escapes nothing; ";;" at the end is an escaped ';' and passes.
    if (n >= 1 && picture[n - 1] == u';' && !(n >= 2 && picture[n - 2] == u';'))
        SyntaxError(QStringLiteral("Unexpected end after ';' : expecting literal char"), n);
}

// Input longer than 255 is cut in place, so the caller's string changes even when the match fails.
TPicResult PictureMatch(const QString& picture, QString& input, int maxLength, int& taken, bool fill) {
    if (input.size() > kMaxPicture)
        input.truncate(kMaxPicture);
    TMatcher matcher(picture, input, maxLength);
    return matcher.Match(taken, fill);
}

int TypingErrorPosition(const QString& picture, QString& input, int maxLength, bool fill) {
    int taken = 0;
    const TPicResult r = PictureMatch(picture, input, maxLength, taken, fill);
    return r == prError || r == prSyntax ? taken : 0;
}

// Runs on a copy without fill, so the caller's text is untouched; an ambiguous match arrives here
// as complete and counts as valid.
int InvalidPosition(const QString& picture, const QString& input) {
    QString copy = input;
    int taken = 0;
    const TPicResult r = PictureMatch(picture, copy, kMaxPicture, taken, false);
    return r == prComplete || r == prEmpty ? 0 : taken;
}

// ValidColor starts as the application's base colour, which the edit gets back whenever it is not
// marked invalid.
TQvyPdoxMaskValidator::TQvyPdoxMaskValidator(QObject* parent)
    : QObject(parent), FValidColor(QApplication::palette().color(QPalette::Base)) {}

TQvyPdoxMaskValidator::~TQvyPdoxMaskValidator() {
    SetEditControl(nullptr);
}

// Turning the check off clears any invalid colouring at once.
void TQvyPdoxMaskValidator::SetActive(bool active) {
    FActive = active;
    if (!active && FEdit)
        Colour(FValidColor);
}

// The check runs before the assignment, so a throw leaves the stored mask as it was.
void TQvyPdoxMaskValidator::SetPictureMask(const QString& mask) {
    CheckPictureSyntax(mask.left(kMaxPicture));
    FPictureMask = mask.left(kMaxPicture);
}

void TQvyPdoxMaskValidator::Colour(const QColor& color) {
    QLineEdit* edit = EditControl();
    if (!edit)
        return;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, color);
    edit->setPalette(palette);
}

void TQvyPdoxMaskValidator::SetEditControl(QLineEdit* edit) {
    // Hooking the same edit again would connect its change signal twice.
    if (edit == FEdit.data())
        return;
    if (FEdit) {
        Colour(FValidColor);
        disconnect(FChangeHook);
        FEdit->removeEventFilter(this);
    }
    FEdit = edit;
    if (FEdit) {
        FChangeHook = connect(edit, &QLineEdit::textChanged, this, [this] { EditChanged(); });
        edit->installEventFilter(this);
    }
}

void TQvyPdoxMaskValidator::EditChanged() {
    QLineEdit* edit = EditControl();
    // setText below emits textChanged again, and FInChange keeps that nested call from checking
    // and running OnEditChange a second time.
    if (FInChange || !edit)
        return;
    if (FActive) {
        FInChange = true;
        // Reset clears the flag on every return path, including the early return after a refused
        // keystroke.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{FInChange};
        QString text = edit->text().left(kMaxPicture);
        const int position = TypingErrorPosition(FPictureMask, text, kMaxPicture, FAutoFill);
        // Everything from the first refused character on is dropped, not only the last keystroke:
        // mask "###" with text "12a" gives position 3, and the edit keeps "12".
        if (position > 0) {
            edit->setText(edit->text().left(position - 1));
            edit->setCursorPosition(int(edit->text().size()));
            PlaySystemSound(QStringLiteral(".Default"), false, false);
            return;
        }
        // Only with AutoFill is the converted and filled text written back.
        if (FAutoFill && text != edit->text()) {
            edit->setText(text);
            edit->setCursorPosition(int(text.size()));
        }
        // A partial entry that is still being typed shows the invalid colour until it matches
        // completely.
        FLastValid = InvalidPosition(FPictureMask, edit->text()) == 0;
        Colour(FLastValid ? FValidColor : FInvalidColor);
    }
    // Runs whether or not the validator is active.
    if (OnEditChange)
        OnEditChange();
}

bool TQvyPdoxMaskValidator::EditExit() {
    // ShowError runs a message loop in which the edit may be destroyed, so the guarded pointer is
    // tested again afterwards.
    QPointer<QLineEdit> edit = EditControl();
    if (!edit)
        return true;
    // Asked again while its message is up (a command that checks the edit itself, or the deferred exit check
    // run by the message's own event loop): the text is known to be wrong and the user is being told so.
    if (FInExit)
        return false;
    // An empty text always passes the exit check.
    if (FActive && !edit->text().isEmpty()) {
        if (!FAllowInvalidExit && InvalidPosition(FPictureMask, edit->text()) != 0) {
            FInExit = true;
            ShowError(FCustomInvalidExitMessage.isEmpty() ? QStringLiteral("Entry does not match mask")
                                                          : FCustomInvalidExitMessage);
            FInExit = false;
            if (!edit)
                return false;
            edit->setFocus(Qt::OtherFocusReason);
            edit->setCursorPosition(int(edit->text().size()));
            return false;
        }
        Colour(FValidColor);
    }
    if (OnEditExit)
        OnEditExit();
    return true;
}

bool TQvyPdoxMaskValidator::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the edit counts; the window losing the activation (a message box, a menu) does not.
    if (watched == FEdit && event->type() == QEvent::FocusOut && !FInExit &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // The focus moves on only after the edit's own focus-out handling. When the focus is back in the edit by
        // then (a command checked it and put the user back), the edit was not left after all.
        QTimer::singleShot(0, this, [this] {
            // The edit is looked up again when the timer fires, because it may have been unhooked
            // or destroyed by then.
            const QLineEdit* edit = EditControl();
            if (!(edit && edit->hasFocus()))
                EditExit();
        });
    }
    // The focus event is passed on, not consumed.
    return QObject::eventFilter(watched, event);
}
