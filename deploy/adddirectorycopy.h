#pragma once
// TFrmAddDirectoryCopy: the editor of a Directory Copy definition, a folder whose contents are copied to
// the machines.
#include "deploy/definitioneditor.h"

#include <memory>

namespace Ui {
class TFrmAddDirectoryCopy;
}

class TFrmAddDirectoryCopy : public TDefinitionEditor {
    Q_OBJECT
public:
    explicit TFrmAddDirectoryCopy(TShortcutDefinitions& definitions, QWidget* parent = nullptr);
    ~TFrmAddDirectoryCopy() override;

    TShortcutDefinitionRecord Values() const override;
    void SetValues(const TShortcutDefinitionRecord& definition) override;
    void ClearFields() override;

public slots:
    /// The browse button: the folder picker.
    void edDirectoryNameBrowse();

protected:
    QLineEdit* NameEdit() const override;

private:
    std::unique_ptr<Ui::TFrmAddDirectoryCopy> ui;
};
