#pragma once
// The per-image results of a posture measurement as the text file "posturo.txt" (no widget):
//   line 1   "P max;<peak>;P moy;<mean>" of the summary image (image count + 1) on the foot given;
//   line 2   the header of the twelve columns;
//   then one line per image 1..image count: the lower and the upper part of the left half, then
//   of the right half, each as surface, thrust and repartition (OVResultDet, sides 1 and 2).
// Numbers are fixed with two decimals and at most five significant digits (exponent form
// beyond), in the process's decimal separator; fields are separated by ";", lines end in CR LF.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace orvo99 {

// The text of the file for the acquisition id with imageCount images.
QByteArray postureSeriesText(int32_t id, int imageCount, uint8_t foot);

// Appends v as FloatToStrF(v, Fixed, 5, 2) writes it with that decimal separator, without the
// general routine's allocations (which it still uses beyond five integer digits).
void appendFixed52(QByteArray& out, double v, char decimalSeparator);

// Writes bytes as the file's whole content: under a temporary name renamed over the file once
// everything is written, so a failure leaves no part of a file (and an older file as it was).
// False with the reason in error.
bool writeWholeFile(const QString& fileName, const QByteArray& bytes, QString& error);

} // namespace orvo99
