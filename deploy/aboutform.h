#pragma once
// "About": the about box with the product line, the version, the program's picture (a JPEG decoded with
// libjpeg) and the maker's contact entries, whose web and e-mail entries open in the desktop's handlers.
#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QUrl>

class QLabel;

/// Decodes a JPEG image; a null image for data that is not a readable JPEG.
QImage DecodeJpeg(const QByteArray& data);

/// A label that shows its picture stretched over its whole area.
class TStretchedImage : public QWidget {
public:
    explicit TStretchedImage(const QImage& image, QWidget* parent = nullptr);
    QSize sizeHint() const override { return FImage.size(); }
    const QImage& Image() const { return FImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FImage;
};

class TMachineAboutFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMachineAboutFrm(QWidget* parent = nullptr);

    /// The picture as decoded (null when the program's picture could not be read).
    const QImage& Picture() const { return FPicture->Image(); }
    /// The URL a contact entry opens ("mailto:" with a subject naming the product and version for e-mail).
    static QUrl ContactUrl(const QString& entry);

public slots:
    void Button1Click() { accept(); }

private:
    TStretchedImage* FPicture = nullptr;
};
