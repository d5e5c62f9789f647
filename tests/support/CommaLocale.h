#pragma once

#include <locale>

namespace testing_support
{
    // While it lives, the process's global C++ locale writes numbers as a German host's would:
    // a comma for the decimal mark and points between thousands ("1.000,5"). Built from a facet
    // of its own, so it does not depend on the locales a machine has installed.
    class ScopedCommaLocale
    {
    public:
        ScopedCommaLocale() : previous (std::locale::global (std::locale (std::locale::classic(), new CommaPunctuation))) {}
        ~ScopedCommaLocale() { std::locale::global (previous); }

        ScopedCommaLocale (const ScopedCommaLocale&) = delete;
        ScopedCommaLocale& operator= (const ScopedCommaLocale&) = delete;

    private:
        struct CommaPunctuation : std::numpunct<char>
        {
            char do_decimal_point() const override { return ','; }
            char do_thousands_sep() const override { return '.'; }
            std::string do_grouping() const override { return "\3"; }
        };

        std::locale previous;
    };
}
