/*
 * Creates the widgets of the form as children of the parent passed in, so the parent owns them and
 * callers only hold a pointer. One template sets the object name and the geometry; each helper
 * then adds the font, frame, palette or scrolling its kind needs. The fonts set here name a single
 * family, which installFontFamily() maps onto the WenQuanYi families. Texts and signal connections
 * are left to the caller.
 */
#include "app/form/form_style.h"

#include <QPalette>
#include <QTextDocument>

namespace form {

const char *const kFamily = "wenquanyi";

QFont font(int pointSize, bool bold)
{
    QFont f;
    f.setFamily(QString::fromLatin1(kFamily));
    f.setPointSize(pointSize);
    f.setBold(bold);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

void installFontFamily()
{
    // The initialiser of a local static runs at the first call only, and C++11 makes concurrent
    // first calls wait for it.
    static const bool done = [] {
        QFont::insertSubstitutions(
            QString::fromLatin1(kFamily),
            {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei")});
        return true;
    }();
    (void)done;
}

// W needs a constructor that takes just a parent. The geometry is relative to that parent, and a
// widget added to a parent already on screen stays hidden until it is shown.
template <typename W> static W *make(QWidget *parent, const char *name, const QRect &geo)
{
    W *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geo);
    return w;
}

QFrame *frame(QWidget *parent, const char *name, const QRect &geo, QFrame::Shadow shadow)
{
    QFrame *f = make<QFrame>(parent, name, geo);
    // Child widgets without a font of their own, such as those from button() or checkBox(),
    // inherit this one.
    f->setFont(font(12));
    f->setFrameShape(QFrame::Panel);
    f->setFrameShadow(shadow);
    f->setLineWidth(1);
    return f;
}

QLabel *label(QWidget *parent, const char *name, const QRect &geo, int pointSize, bool bold)
{
    QLabel *l = make<QLabel>(parent, name, geo);
    l->setFont(font(pointSize, bold));
    return l;
}

static QPalette readoutPalette()
{
    QPalette p;
    const QColor green(0, 255, 0), black(0, 0, 0), cyan(0, 255, 255), yellow(255, 255, 0),
        grey(118, 118, 117);
    // All three groups are set, so a readout keeps its colours when its window loses the focus;
    // only the text changes, to grey, when the field is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor &text = g == QPalette::Disabled ? grey : green;
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::Button, black);
        p.setColor(g, QPalette::Light, black);
        p.setColor(g, QPalette::Base, black);
        p.setColor(g, QPalette::Window, black);
        p.setColor(g, QPalette::BrightText, cyan);
        p.setColor(g, QPalette::HighlightedText, yellow);
    }
    return p;
}

QTextEdit *displayField(QWidget *parent, const char *name, const QRect &geo, int pointSize,
                        bool noFocus)
{
    QTextEdit *t = make<QTextEdit>(parent, name, geo);
    t->setPalette(readoutPalette());
    t->setFont(font(pointSize, true));
    t->setFrameShape(QFrame::WinPanel);
    t->setFrameShadow(QFrame::Raised);
    t->setLineWidth(1);
    t->setMidLineWidth(0);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setReadOnly(true);
    t->setUndoRedoEnabled(false);
    t->setAcceptRichText(false);
    // The margin belongs to the document, so a document set later would bring its own margin with
    // it.
    t->document()->setDocumentMargin(0);
    t->setLineWrapMode(QTextEdit::NoWrap);
    // A read-only field still takes the focus when touched; this leaves the focus where the user
    // was typing.
    if (noFocus)
        t->setFocusPolicy(Qt::NoFocus);
    return t;
}

QTextEdit *entryField(QWidget *parent, const char *name, const QRect &geo)
{
    QTextEdit *t = make<QTextEdit>(parent, name, geo);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without wrapping or bars, a long line scrolls along with the cursor. Enter still starts a
    // new line, so the text can contain line breaks.
    t->setLineWrapMode(QTextEdit::NoWrap);
    return t;
}

QTextEdit *sendField(QWidget *parent, const char *name, const QRect &geo)
{
    return make<QTextEdit>(parent, name, geo);
}

QListWidget *logList(QWidget *parent, const char *name, const QRect &geo)
{
    QListWidget *l = make<QListWidget>(parent, name, geo);
    // Only the family changes; the size stays the one the list already has.
    QFont f = l->font();
    f.setFamily(QString::fromLatin1(kFamily));
    l->setFont(f);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return l;
}

QSpinBox *spinBox(QWidget *parent, const char *name, const QRect &geo, int min, int max, int value)
{
    QSpinBox *s = make<QSpinBox>(parent, name, geo);
    s->setFont(font(13));
    // The range goes first because setValue() clamps to the current one: with the default 0 to 99,
    // a value of 500 would end as 99.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *name, const QRect &geo, int decimals,
                              double min, double max)
{
    QDoubleSpinBox *s = make<QDoubleSpinBox>(parent, name, geo);
    s->setFont(font(13));
    // The decimals go first because setRange() rounds its bounds to them: at the default of two, a
    // minimum of 0.001 would become 0.00.
    s->setDecimals(decimals);
    s->setRange(min, max);
    return s;
}

QPushButton *button(QWidget *parent, const char *name, const QRect &geo)
{
    QPushButton *b = make<QPushButton>(parent, name, geo);
    b->setFlat(false);
    return b;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QRect &geo)
{
    return make<QCheckBox>(parent, name, geo);
}

QRadioButton *radio(QWidget *parent, const char *name, const QRect &geo)
{
    return make<QRadioButton>(parent, name, geo);
}

QComboBox *combo(QWidget *parent, const char *name, const QRect &geo)
{
    return make<QComboBox>(parent, name, geo);
}

} // namespace form
