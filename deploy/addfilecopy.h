#pragma once
// TFrmAddFileCopy: the editor of a File Copy definition, an existing ".lnk" file copied to the machines. A
// source file name with quotes around it (typed, pasted or picked) is kept without them.
#include "deploy/definitioneditor.h"

#include <memory>

namespace Ui {
class TFrmAddFileCopy;
}

class TFrmAddFileCopy : public TDefinitionEditor {
    Q_OBJECT
public:
    explicit TFrmAddFileCopy(TShortcutDefinitions& definitions, QWidget* parent = nullptr);
    ~TFrmAddFileCopy() override;

    TShortcutDefinitionRecord Values() const override;
    void SetValues(const TShortcutDefinitionRecord& definition) override;
    void ClearFields() override;

public slots:
    /// The browse button: the file picker for ".lnk" files.
    void edSourceFileNameBrowse();

protected:
    QLineEdit* NameEdit() const override;

private:
    void edSourceFileNameChange(const QString& text);
    void edSourceFileNameAfterDialog(const QString& fileName);

    std::unique_ptr<Ui::TFrmAddFileCopy> ui;
};
