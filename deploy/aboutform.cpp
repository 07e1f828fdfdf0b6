/*
 * Builds the modal About dialog, which shows a picture, the product and version labels, a grid of
 * contact entries and an OK button. The picture's bytes come from the Qt resource system, and
 * DecodeJpeg turns them into an RGB image, or into a null image on any failure. TStretchedImage
 * paints that image over its whole area, or a dark fill when it is null. ContactUrl maps a contact
 * entry to the URL its link opens; the constructor uses it for the link markup and again in the
 * click handler.
 */
#include "deploy/aboutform.h"

#include "platform/widgets/helprouter.h"
#include "ui/controls.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

const QString kProduct = QStringLiteral("Sorvanto 2.x - (NT4, W2K, XP, VISTA)");
const QString kVersion = QStringLiteral("2.0.10.25");

// Pairs libjpeg's error manager with a jump buffer. Manager is the first member, so the err
// pointer libjpeg passes to the handlers can be cast back to the whole struct.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// Replaces libjpeg's error_exit, which must not return. It jumps back to the setjmp in DecodeJpeg,
// whose branch frees the decompressor and any image.
void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    std::longjmp(error->Jump, 1);
}

// Drops libjpeg's warning and trace messages instead of letting the default handler print them.
void JpegSilence(j_common_ptr, int) {}

// The contact entries: caption and text; web and e-mail texts are links.
struct TContact {
    const char* Caption;
    const char* Text;
};
const TContact kContacts[] = {
    {"Web site:", "www.quarnel.example"}, {"Support:", "support@quarnel.example"},
    {"General:", "info@quarnel.example"}, {"Telephone:", "+44 20 7946 0958"},
    {"Fax:", "+44 20 7946 0959"},         {"Company:", "www.quarnel.example/company"},
};

} // namespace

// The picture is a resource of a static library: it is registered by hand (never inside a namespace).
static void InitAboutResources() {
    Q_INIT_RESOURCE(aboutform);
}

QImage DecodeJpeg(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.emit_message = JpegSilence;
    // Nothing with a destructor lives between here and the jump back.
    QImage* volatile image = nullptr;
    // setjmp returns 0 on the first pass and 1 after a handler or the null-image check jumps back.
    // The pointer is volatile so that, after the jump, this branch still sees the value assigned
    // after setjmp.
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // RGB output gives three bytes per pixel, which is the row layout of Format_RGB888, whatever
    // the file's colour space.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = new QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    // A null QImage means the pixel buffer could not be allocated; the jump reuses the cleanup
    // branch.
    if (image->isNull())
        std::longjmp(error.Jump, 1);
    while (info.output_scanline < info.output_height) {
        // Each call decodes one row straight into the image's scanline. libjpeg writes
        // output_width times three bytes, which fits the row even when Qt pads it.
        JSAMPROW row = image->scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The pixels move into the returned value before the heap image is freed.
    QImage result = std::move(*image);
    delete image;
    return result;
}

TStretchedImage::TStretchedImage(const QImage& image, QWidget* parent) : QWidget(parent), FImage(image) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Stretches the image over the widget's rectangle with smooth scaling, without keeping its aspect
// ratio.
void TStretchedImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (FImage.isNull())
        painter.fillRect(rect(), palette().color(QPalette::Dark));
    else
        painter.drawImage(rect(), FImage);
}

QUrl TMachineAboutFrm::ContactUrl(const QString& entry) {
    if (entry.contains(u'@'))
        return QUrl(
            QStringLiteral("mailto:%1?subject=%2").arg(entry, QStringLiteral("Sorvanto 2.x - Version ") + kVersion));
    return QUrl(QStringLiteral("http://") + entry);
}

TMachineAboutFrm::TMachineAboutFrm(QWidget* parent) : QDialog(parent) {
    InitAboutResources();
    setObjectName(QStringLiteral("TMachineAboutFrm"));
    setWindowTitle(QStringLiteral("About"));

    QByteArray jpeg;
    QFile file(QStringLiteral(":/about/aboutpicture.jpg"));
    // If the resource cannot be opened, the bytes stay empty, DecodeJpeg returns a null image and
    // the picture shows the dark fill.
    if (file.open(QIODevice::ReadOnly))
        jpeg = file.readAll();

    auto* layout = new QVBoxLayout(this);
    FPicture = new TStretchedImage(DecodeJpeg(jpeg), this);
    FPicture->setObjectName(QStringLiteral("Image1"));
    FPicture->setMinimumSize(360, 120);
    layout->addWidget(FPicture, 1);

    auto* product = new QLabel(kProduct, this);
    product->setObjectName(QStringLiteral("lblProduct"));
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    layout->addWidget(product);
    auto* version = new QLabel(QStringLiteral("Version: ") + kVersion, this);
    version->setObjectName(QStringLiteral("lblVersion"));
    layout->addWidget(version);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlInformation"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(panel);
    int row = 0;
    for (const TContact& contact : kContacts) {
        const QString text = QString::fromLatin1(contact.Text);
        grid->addWidget(new QLabel(QString::fromLatin1(contact.Caption), panel), row, 0);
        auto* value = new QLabel(panel);
        value->setObjectName(QStringLiteral("lblContact%1").arg(row));
        if (text.startsWith(QLatin1String("www.")) || text.contains(u'@')) {
            value->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(ContactUrl(text).toString(QUrl::FullyEncoded), text.toHtmlEscaped()));
            value->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            // The lambda keeps its own copy of the entry and rebuilds the URL, ignoring the link
            // text the label passes.
            connect(value, &QLabel::linkActivated, this, [text] { OpenUrlWithDesktop(ContactUrl(text)); });
        } else {
            value->setText(text);
        }
        grid->addWidget(value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(panel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TMachineAboutFrm::Button1Click);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    FixFormWindowSize(this);
}
