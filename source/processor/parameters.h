#pragma once

// Every parameter of the plug-in, described once. The processor registers one framework
// parameter per row, in the table's order, which is the order hosts index them by; the saved
// state writes one attribute per row, named by the row's ID; the editor names its controls
// and sets their ranges from the rows. Plain data without framework types, so that a format's
// own description of the parameters can be generated from it too.

namespace tarvell
{
enum class ParameterKind
{
    onOff,      // a switch: reads on when its stored value is 0.5 or more
    continuous, // a plain value between minimum and maximum, on the grid of `step`
};

// How hosts show a value as text.
enum class ValueText
{
    onOff,    // the framework's texts for a switch
    decimals, // the plain value with as many decimals as `textStep` has (0.01: two)
};

// The rows by role, in the table's order; a row's index is its parameter's index in the processor
// and the host. Each row of the table names its role, and the table is checked against this order.
namespace row
{
enum Index : int
{
    power,      // the power switch
    beatDetect, // the Beat Detect switch
    amount,     // AMOUNT
    count,      // the number of rows
};
} // namespace row

struct ParameterDescription
{
    row::Index row; // its role, which is its place in the table
    // Hosts key automation by the ID and the saved state names its attribute after it: an ID
    // never changes.
    const char* id;
    // What hosts show. The editor names the parameter's control with it, and a control finds
    // its parameter by that name.
    const char* name;
    ParameterKind kind;
    // In double precision, as the editor's controls take them; the framework's parameters
    // store them as float.
    double minimum;
    double maximum;
    double step; // values snap to multiples of it; 1 for a switch (off, on)
    double defaultValue;
    ValueText text;
    double textStep; // the grid whose decimals the text shows; 0 for a switch
};

inline constexpr ParameterDescription parameterTable[] = {
    {row::power, "dbEnable", "Enable", ParameterKind::onOff, 0.0, 1.0, 1.0, 1.0, ValueText::onOff, 0.0},
    {row::beatDetect, "dbBeat", "Beat", ParameterKind::onOff, 0.0, 1.0, 1.0, 0.0, ValueText::onOff, 0.0},
    // The host text shows two decimals while values snap to 0.001.
    {row::amount, "dbMain", "Amount", ParameterKind::continuous, 0.0, 1.0, 0.001, 0.7, ValueText::decimals,
     0.01},
};

inline constexpr int parameterCount = static_cast<int>(sizeof(parameterTable) / sizeof(parameterTable[0]));

// What every consumer of the table relies on: a switch spans 0 to 1 in one step and shows the
// framework's texts; a continuous parameter has a grid, a text grid, and its default in range.
constexpr bool isWellFormed(const ParameterDescription& d)
{
    if (d.kind == ParameterKind::onOff)
        return d.minimum == 0.0 && d.maximum == 1.0 && d.step == 1.0 &&
               (d.defaultValue == 0.0 || d.defaultValue == 1.0) && d.text == ValueText::onOff;
    return d.minimum < d.maximum && d.step > 0.0 && d.minimum <= d.defaultValue &&
           d.defaultValue <= d.maximum && d.text == ValueText::decimals && d.textStep > 0.0;
}

constexpr bool allWellFormed()
{
    for (const auto& d : parameterTable)
        if (!isWellFormed(d))
            return false;
    return true;
}

// Row i is the row whose role is i, and every role has its row: rows moved in the table, or a
// role without a row, stop the build instead of renumbering the host's parameters.
constexpr bool rowsInRoleOrder()
{
    if (parameterCount != row::count)
        return false;
    for (int i = 0; i < parameterCount; ++i)
        if (parameterTable[i].row != i)
            return false;
    return true;
}

static_assert(allWellFormed(), "a row of the parameter table is not well formed");
static_assert(rowsInRoleOrder(), "the parameter table's rows are not in the order of their roles");
static_assert(parameterTable[row::power].kind == ParameterKind::onOff &&
                  parameterTable[row::beatDetect].kind == ParameterKind::onOff &&
                  parameterTable[row::amount].kind == ParameterKind::continuous,
              "the rows by role name rows of their kind");
} // namespace tarvell
