/*
 * Derives file names, host addresses and the SQL texts for MAJ and SETUP from a package's name and
 * dates. packageFileName is the base of the partial file and of its resume record. The two share
 * one stem and differ only in their ending, so isPartialDownloadName recognises either one by its
 * ending alone. Every value in the SQL texts goes through Quoted, while the package content is
 * bound to :image and never written into the text.
 */
#include "PackageNames.h"

#include "Fonction.h"
#include "ServiceAddress.h"

namespace halvio {

std::string packageFileName(std::string_view nom) {
    return lowerAscii(Trimmed(nom)) + ".zip";
}

namespace {

constexpr std::string_view kPartialEnding = ".partiel";
constexpr std::string_view kRecordEnding = ".reprise";

// Keeps only the digits of the dates, so " Halvio " with "2024-06-07 08:09:10" gives
// "halvio.zip.20240607080910". Dates without any digit leave the stem ending in a bare dot.
std::string partialStem(std::string_view nom, std::string_view dates) {
    std::string digits;
    for (char c : dates)
        if (c >= '0' && c <= '9')
            digits += c;
    return packageFileName(nom) + "." + digits;
}

} // namespace

std::string partialFileName(std::string_view nom, std::string_view dates) {
    return partialStem(nom, dates) + std::string(kPartialEnding);
}

std::string resumeRecordFileName(std::string_view nom, std::string_view dates) {
    return partialStem(nom, dates) + std::string(kRecordEnding);
}

bool isPartialDownloadName(std::string_view fileName) {
    return fileName.ends_with(kPartialEnding) || fileName.ends_with(kRecordEnding);
}

bool isPlainPackageName(std::string_view trimmedName) {
    // ".." is refused anywhere in the name, not only as a whole path part, so "a..b" fails too.
    if (trimmedName.empty() || trimmedName.find("..") != std::string_view::npos)
        return false;
    for (char c : trimmedName) {
        // The cast keeps Windows-1252 bytes above 127 from reading as negative, so accented
        // letters pass while codes below 32 and 127 fail.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127 || std::string_view("/\\:?*<>\"").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string packageAddress(std::string_view host, std::string_view fileName) {
    std::string address = serviceAddress(host);
    address += "/kliso/update/";
    address += percentEncoded(fileName);
    return address;
}

std::string packageKindName(std::string_view fileName) {
    // A name shorter than four characters gives an empty kind instead of an out-of-range substr;
    // "sql_x.zip" gives "SQL_X".
    const size_t kept = fileName.size() >= 4 ? fileName.size() - 4 : 0;
    return upperAscii(fileName.substr(0, kept));
}

bool isScriptPackage(std::string_view kindName) {
    return kindName.starts_with("SQL_");
}

std::string recordLookupSql(std::string_view recordName) {
    return "select * from maj where nom=" + Quoted(recordName);
}

std::string recordUpdateSql(std::string_view recordName, std::string_view description,
                            std::string_view dates) {
    // The row found by the lookup is the one changed, so a package stored under another record name
    // (HALVIO27 as HALVIO26) updates that row instead of looking for one under its own name.
    return "update maj set NOM=" + Quoted(recordName) + ",Description=" + Quoted(description) +
           ",DATES=" + Quoted(dates) + ",FICHIER=:image  where nom=" + Quoted(recordName);
}

std::string recordInsertSql(std::string_view recordName, std::string_view description,
                            std::string_view dates) {
    return "insert into maj (NOM,description,DATES,FICHIER) VALUES (" + Quoted(recordName) + "," +
           Quoted(description) + "," + Quoted(dates) + ",:image)";
}

// With no where clause, every SETUP row receives the stamp.
std::string endOfRunStampSql(std::string_view stamp) {
    return "update setup set maj =" + Quoted(stamp);
}

} // namespace halvio
