#include "dump.hpp"

#include "check.hpp"
#include "json.hpp"
#include "text.hpp"
#include "walk.hpp"

void PrintBanner() {
    Print<"Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n">();
}

void PrintUsage() {
    Print<"Usage: Velmidor fffFile.fff\nThis program will print information about contents and structure\nof FFF file. Supported is FFF version 1.0 from GIPC 1.11\n">();
}

// Has no way to pass on why an open failed, so it gives 0; callers with an error code need
// TellFFF.
int DumpFFF(std::FILE* fffHandle, const char* fileName, std::FILE* diagnostics) {
    return TellFFF(Telling::kText, fffHandle, fileName, 0, diagnostics);
}

int TellFFF(Telling how, std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics) {
    switch (how) {
        case Telling::kText: {
            TextTeller teller{fileName};
            return TellFile(teller, fffHandle, fileName, openError, diagnostics);
        }
        case Telling::kJson: return DumpJSON(fffHandle, fileName, openError, diagnostics);
        case Telling::kCheck: return CheckFFF(fffHandle, fileName, openError, diagnostics, CheckForm::kLines);
        case Telling::kCheckList: return CheckFFF(fffHandle, fileName, openError, diagnostics, CheckForm::kList);
        case Telling::kCheckJson: return CheckFFF(fffHandle, fileName, openError, diagnostics, CheckForm::kJson);
    }
    return -1;
}
