/*
 * Builds the fixed-size welcome window from a painted gradient header, a stack of scrollable pages
 * and a bottom bar, and keeps it in step with its model. Back and the forward button call the
 * model, the model signals a change, and the view then reads the new state from it; on the last
 * page the forward button closes the window instead. A page change first gives the dots their
 * target colours and then drives one fade value through the page area and the dots. An editing
 * request opens a sheet through the launcher, whose end is reported back to the model.
 */
#include "ui/shell/WelcomeView.h"

#include "platform/DesktopEntry.h"
#include "ui/shell/ConnectionEditorLauncher.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WelcomePages.h"
#include "ui/shell/WelcomePieces.h"

#include <QBuffer>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tmk {

namespace {

constexpr int fadeMs = 200;

// Mixes the two colours channel by channel, alpha included: t = 0 gives `from`, t = 1 gives `to`.
// Halfway between alpha 0.3 and alpha 1.0 the result has alpha 0.65.
QColor blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t), float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

QColor dotColor(bool current)
{
    if (current)
        return Theme::indigo();
    // This is a copy, so lowering its alpha leaves the theme's own colour as it was. The factor
    // multiplies the alpha already there: 0.5 would become 0.15.
    QColor other = Theme::current().secondary;
    other.setAlphaF(float(other.alphaF() * 0.3));
    return other;
}

// The gradient band with the application's icon, the title and the tagline.
class WelcomeHeader : public QWidget {
public:
    WelcomeHeader()
    {
        setObjectName(QStringLiteral("welcomeHeader"));
        setFixedHeight(WelcomeView::headerHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 28, 0, 20);
        layout->setSpacing(8);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon(), 0, Qt::AlignHCenter);
        auto* title = new QLabel(welcome::windowTitle);
        title->setObjectName(QStringLiteral("welcomeTitle"));
        title->setFont(welcome::sizedFont(26, QFont::Bold));
        white(title, 1.0);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* tagline = new QLabel(welcome::tagline);
        tagline->setObjectName(QStringLiteral("tagline"));
        tagline->setFont(Theme::font(Theme::TextStyle::Body));
        white(tagline, 0.9);
        layout->addWidget(tagline, 0, Qt::AlignHCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, Theme::indigo());
        gradient.setColorAt(1, Theme::violet());
        painter.fillRect(rect(), gradient);
        // A circle framed 260 wide and as high as the band, moved right and up.
        const double diameter = std::min(260.0, double(height()));
        // In a band 600 wide and 200 high the centre lies at (520, 40) and the radius is 100. The
        // circle therefore reaches x = 620 and y = -60, and the widget's edges cut it off at the
        // right and the top.
        const QPointF centre(width() / 2.0 + 220, height() / 2.0 - 60);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    }

private:
    static void white(QLabel* label, double opacity)
    {
        // A label's palette is changed through a copy that is set back, so only the text colour of
        // this one label differs.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, float(opacity)));
        label->setPalette(palette);
    }

    static QWidget* icon()
    {
        constexpr int side = 76;
        QByteArray svg = desktopEntry::iconSvg();
        QBuffer buffer(&svg);
        QImageReader reader(&buffer, "svg");
        // The SVG is rendered in device pixels and then marked with the same ratio, which keeps it
        // sharp at its logical size. With a ratio of 2 the image is 152 pixels wide and still
        // takes up 76 in the layout.
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        reader.setScaledSize(QSize(side, side) * ratio);
        QImage image = reader.read();
        QWidget* shown = nullptr;
        // A null image is how the reader reports failure, be it a missing SVG plugin or data it
        // can't decode; either way the header still gets an icon of the same side.
        if (image.isNull()) {
            // No SVG reader here: the plug on the accent tile.
            shown = new IconTile(QStringLiteral("powerplug.portrait.fill"), Theme::indigo(), side);
        } else {
            image.setDevicePixelRatio(ratio);
            auto* label = new QLabel;
            label->setPixmap(QPixmap::fromImage(image));
            label->setFixedSize(side, side);
            shown = label;
        }
        shown->setObjectName(QStringLiteral("appIcon"));
        // Both kinds of icon get the same name and shadow, as either one arrives here in `shown`.
        // The widget takes ownership of the effect.
        auto* shadow = new QGraphicsDropShadowEffect(shown);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.33f));
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 4);
        shown->setGraphicsEffect(shadow);
        return shown;
    }
};

// The bar's background: the control background with a hairline over its top.
class BottomBar : public QWidget {
public:
    BottomBar() { setObjectName(QStringLiteral("bottomBar")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Theme& theme = Theme::current();
        painter.fillRect(rect(), theme.card);
        painter.fillRect(QRect(0, 0, width(), 1), theme.hairline);
    }
};

// One page dot; its "fill" is where it is going, `from` where the fade started.
class Dot : public QWidget {
public:
    explicit Dot(int index)
    {
        setObjectName(QStringLiteral("dot%1").arg(index));
        setFixedSize(7, 7);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Starts a new fade from the colour on screen now, so a page change in the middle of a fade
    // doesn't make the dot jump. current() has to be read before the property and m_fade change,
    // since it is computed from both. No repaint is asked for here; the setFade() that follows
    // does that.
    void setFill(const QColor& fill)
    {
        m_from = current();
        setProperty("fill", fill);
        m_fade = 0;
    }
    void setFade(double fade)
    {
        m_fade = fade;
        update();
    }
    // Before the first setFill() the property is empty, so that call stores an invalid m_from.
    // Until the second call the target colour is then shown as it is, whatever the fade value,
    // because there is nothing to fade from.
    QColor current() const
    {
        const QColor to = property("fill").value<QColor>();
        return m_from.isValid() ? blend(m_from, to, m_fade) : to;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(current());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_from;
    double m_fade = 1;
};

} // namespace

// Lives outside the unnamed namespace because the header declares the class in tmk for its m_dots
// pointer; inside it, this would be a different type.
class WelcomeDots : public QWidget {
public:
    WelcomeDots()
    {
        setObjectName(QStringLiteral("dots"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        for (int i = 0; i < WelcomeModel::pageCount; ++i) {
            auto* dot = new Dot(i);
            m_dots.append(dot);
            layout->addWidget(dot);
        }
    }
    // Hides QWidget::show(), so a call on a WelcomeDots needs a page number. It only sets where
    // the dots are going; the caller has to follow it with setFade(), either animated or straight
    // to 1.
    void show(int page)
    {
        for (int i = 0; i < m_dots.size(); ++i)
            m_dots[i]->setFill(dotColor(i == page));
    }
    void setFade(double fade)
    {
        for (Dot* dot : m_dots)
            dot->setFade(fade);
    }

private:
    QList<Dot*> m_dots;
};

WelcomeView::WelcomeView(WelcomeModel::Options options, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome"));
    setWindowTitle(welcome::windowTitle);
    setFixedSize(windowWidth, windowHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The model comes first because the pages are built on a reference to it and the buttons
    // connect to it. The view is its parent and deletes it.
    m_model = new WelcomeModel(std::move(options), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new WelcomeHeader);

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("pages"));
    // The order here is the page numbering: showPage() passes the model's page number straight to
    // the stack as an index. Adding or moving a page has to be matched in the model and its page
    // count, from which the dots are made.
    const QList<QWidget*> pages{new WelcomeIntroPage(*m_model), new WelcomeAppsPage(*m_model),
                                new WelcomeConnectionPage(*m_model), new WelcomeApprovalPage(*m_model)};
    for (int i = 0; i < pages.size(); ++i) {
        auto* padded = new QWidget;
        padded->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(padded);
        column->setContentsMargins(36, 26, 36, 12);
        column->addWidget(pages[i]);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("pageScroll%1").arg(i));
        scroll->setFrameShape(QFrame::NoFrame);
        // The page follows the viewport's width, so its texts wrap instead of running out to the
        // side. With the horizontal bar off, only the height can scroll.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(padded);
        scroll->viewport()->setAutoFillBackground(false);
        m_pages->addWidget(scroll);
    }
    // The only stretch in the column: the pages get what the header's 200 and the bar leave of the
    // window's 700.
    layout->addWidget(m_pages, 1);

    auto* bar = new BottomBar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(28, 18, 28, 18);
    m_back = new QPushButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setAutoDefault(false);
    // Back keeps its place in the row while hidden. Without this the dots between the two
    // stretches would shift sideways whenever it appears or goes.
    QSizePolicy kept = m_back->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_back->setSizePolicy(kept);
    connect(m_back, &QPushButton::clicked, m_model, &WelcomeModel::back);
    row->addWidget(m_back);
    row->addStretch(1);
    m_dots = new WelcomeDots;
    row->addWidget(m_dots);
    row->addStretch(1);
    m_forward = new QPushButton;
    m_forward->setObjectName(QStringLiteral("forward"));
    m_forward->setMinimumHeight(30);
    m_forward->setFocusPolicy(Qt::StrongFocus);
    welcome::makeProminent(m_forward);
    // The page is asked for at the time of the click, so the one connection serves both the steps
    // and the final close.
    connect(m_forward, &QPushButton::clicked, this, [this] {
        if (m_model->onLastPage())
            close();
        else
            m_model->next();
    });
    row->addWidget(m_forward);
    layout->addWidget(bar);

    // Return presses the forward button; an open sheet is its own window and keeps its Return.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // The shortcut goes through click(), so it takes the same path as the mouse and does
        // nothing while the button is disabled.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_forward, &QPushButton::click);
    }

    connect(m_model, &WelcomeModel::pageChanged, this, [this] {
        showPage();
        if (!isVisible()) {
            m_dots->setFade(1); // nobody sees a fade
            return;
        }
        // The new page and dot fade in together.
        auto* effect = new QGraphicsOpacityEffect(m_pages);
        // Starts invisible, so the new page isn't painted at full strength before the animation's
        // first value arrives.
        effect->setOpacity(0);
        // Setting an effect deletes the one before it. A fade still running from an earlier page
        // change thus holds a dead pointer, which is why the handlers below compare it with the
        // installed effect before they use it.
        m_pages->setGraphicsEffect(effect);
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(fadeMs);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant& value) {
            if (m_pages->graphicsEffect() == effect)
                effect->setOpacity(value.toDouble());
            m_dots->setFade(value.toDouble());
        });
        connect(fade, &QVariantAnimation::finished, this, [this, effect] {
            // The effect is taken off once the page is opaque, so the pages paint directly again
            // instead of through an offscreen copy.
            if (m_pages->graphicsEffect() == effect)
                m_pages->setGraphicsEffect(nullptr);
            m_dots->setFade(1);
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
    connect(m_model, &WelcomeModel::editingChanged, this, &WelcomeView::openEditor);
    // The first page comes without a pageChanged signal, so it is shown by hand. showPage() leaves
    // the dots at the start of a fade, and setFade(1) ends it at once.
    showPage();
    m_dots->setFade(1);
}

// Brings the stack, both buttons and the dots into line with the model. It keeps no state of its
// own, so calling it again on the same page is harmless to the pages and buttons, but the dots
// need a setFade() afterwards.
void WelcomeView::showPage()
{
    const int page = m_model->page();
    m_pages->setCurrentIndex(page);
    const bool backShown = m_model->backShown();
    // Hiding alone would do for the eye; disabling it and dropping its focus policy also keep the
    // reserved but empty place out of keyboard use.
    m_back->setVisible(backShown);
    m_back->setEnabled(backShown);
    m_back->setFocusPolicy(backShown ? Qt::StrongFocus : Qt::NoFocus);
    m_forward->setText(m_model->forwardTitle());
    m_forward->setAccessibleName(m_model->forwardTitle());
    m_dots->show(page);
}

void WelcomeView::openEditor()
{
    const std::optional<Connection>& editing = m_model->editing();
    ConnectionEditorLauncher* launcher = m_model->editorLauncher();
    // The signal can also arrive when the editing has ended, and then there is nothing to open.
    // The test of m_sheet keeps it to one sheet at a time; being a QPointer, it turns null by
    // itself when the sheet is deleted.
    if (!editing || !launcher || m_sheet)
        return;
    m_sheet = launcher->open(this, *editing, true);
    if (!m_sheet) {
        // With no sheet there will be no finished signal, so the model is told here that the
        // editing is over.
        m_model->editorClosed();
        return;
    }
    // A sheet that finishes and is deleted afterwards sends both signals, so editorClosed() can
    // run twice for one sheet.
    connect(m_sheet, &QDialog::finished, m_model, &WelcomeModel::editorClosed);
    // A sheet deleted without finishing closes the editing too.
    connect(m_sheet, &QObject::destroyed, m_model, &WelcomeModel::editorClosed);
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the application counts as an appearance.
    if (!event->spontaneous())
        m_model->appeared();
}

} // namespace tmk
