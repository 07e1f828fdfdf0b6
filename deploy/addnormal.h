#pragma once
// TFrmAddNormal: the editor of a Normal shortcut definition, a shortcut described field by field. "&Demo"
// fills in a sample definition without storing it.
#include "deploy/definitioneditor.h"

#include <memory>

namespace Ui {
class TFrmAddNormal;
}

class TFrmAddNormal : public TDefinitionEditor {
    Q_OBJECT
public:
    explicit TFrmAddNormal(TShortcutDefinitions& definitions, QWidget* parent = nullptr);
    ~TFrmAddNormal() override;

    TShortcutDefinitionRecord Values() const override;
    void SetValues(const TShortcutDefinitionRecord& definition) override;
    /// Every edit emptied, the folder "rsfDeskTop", no window state selected.
    void ClearFields() override;

public slots:
    void btnDemoClick();

protected:
    QLineEdit* NameEdit() const override;

private:
    std::unique_ptr<Ui::TFrmAddNormal> ui;
};
