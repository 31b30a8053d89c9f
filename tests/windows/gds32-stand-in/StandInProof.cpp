// A 32-bit Windows program (cross-built with mingw-w64) that uses the project's own Firebird layer,
// whose loader finds gds32.dll in the program's folder: under Wine, with the stand-in there, it
// creates a database on a real Firebird server, writes and reads back Windows-1252 text, integers,
// dates, times, timestamps and a large blob, and has a refused password interpreted. Without the
// stand-in, the first database operation reports the missing library.
//   stand-in-proof.exe CONNECTION_NAME PASSWORD   (CONNECTION_NAME of a database to create)
//   stand-in-proof.exe --missing                   (expects no gds32.dll to be found)
// Exit code 0 when every check holds; 1 with the first difference on the standard error.
#include "FirebirdClient.h"

#include <cstdio>
#include <exception>
#include <string>

using namespace halvio;
using namespace halvio::platform;

namespace {

int failed(const std::string& what) {
    std::fprintf(stderr, "stand-in proof: %s\n", what.c_str());
    return 1;
}

std::string blobBytes() {
    // Every byte value, more than one segment (32 KiB) and not a multiple of it.
    std::string bytes;
    for (int index = 0; index < 70003; ++index)
        bytes += static_cast<char>((index * 7 + index / 256) & 0xFF);
    return bytes;
}

int missingLibrary() {
    FbAttachment attachment;
    try {
        attachment.attach("127.0.0.1:nowhere.fdb", "sysdba", "none");
    } catch (const DatabaseClientMissing& error) {
        std::printf("stand-in proof: %s\nstand-in proof: reasons: %s\n", error.what(),
                    error.reasons().c_str());
        return 0;
    } catch (const std::exception& error) {
        return failed(std::string("another error than the missing library: ") + error.what());
    }
    return failed("the client library was found");
}

int roundTrip(const std::string& name, const std::string& password) {
    FbAttachment::createDatabase(name, "sysdba", password);
    FbAttachment attachment;
    attachment.attach(name, "sysdba", password);
    {
        FbTransaction transaction(attachment, TransactionOptions::serverDefault());
        transaction.start();
        FbStatement statement(attachment, transaction);
        statement.prepare("create table proof (id integer, nom varchar(40), quand timestamp, jour date, "
                          "heure time, contenu blob sub_type 0)");
        statement.execute();
        statement.release();
        transaction.commit();
    }
    // A transaction with its own parameter block: isc_start_transaction's variable arguments.
    TransactionOptions options;
    options.readCommitted = true;
    options.recVersion = true;
    options.noWait = true;
    const std::string nom = "Clinique L\xE9vis \x80 \xC9t\xE9";
    const std::string contenu = blobBytes();
    {
        FbTransaction transaction(attachment, options);
        transaction.start();
        FbStatement statement(attachment, transaction);
        statement.prepare("insert into proof (id, nom, quand, jour, heure, contenu) values (42, ?, "
                          "'2004-03-07 15:04:05', '1999-12-31', '23:59:58', ?)");
        statement.setTextParameter(0, nom);
        statement.setBlobParameter(1, contenu);
        statement.execute();
        transaction.commit();
    }
    FbTransaction transaction(attachment, TransactionOptions::serverDefault());
    transaction.start();
    FbStatement statement(attachment, transaction);
    statement.prepare("select id, nom, quand, jour, heure, contenu from proof");
    statement.execute();
    if (!statement.fetch())
        return failed("no row read back");
    if (statement.asInteger(0) != 42)
        return failed("integer " + statement.asText(0));
    if (statement.asText(1) != nom)
        return failed("text " + statement.asText(1));
    if (statement.asDateTime(2) != DateTime{2004, 3, 7, 15, 4, 5})
        return failed("timestamp " + statement.asText(2));
    if (statement.asDateTime(3) != DateTime{1999, 12, 31, 0, 0, 0})
        return failed("date " + statement.asText(3));
    if (statement.asText(4).find("23:59:58") == std::string::npos)
        return failed("time " + statement.asText(4));
    if (statement.asBlob(5) != contenu)
        return failed("blob of " + std::to_string(statement.asBlob(5).size()) + " bytes");
    if (statement.fetch())
        return failed("a second row");
    transaction.commit();
    attachment.detach();

    FbAttachment refused;
    try {
        refused.attach(name, "sysdba", password + "-not");
        return failed("a wrong password was accepted");
    } catch (const DatabaseError& error) {
        if (error.fault() != DatabaseFault::LoginRefused)
            return failed(std::string("a wrong password gave: ") + error.what());
        std::printf("stand-in proof: refused as expected: %s\n", error.what());
    }
    std::printf("stand-in proof: ok\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string(argv[1]) == "--missing")
            return missingLibrary();
        if (argc != 3)
            return failed("usage: stand-in-proof.exe CONNECTION_NAME PASSWORD | --missing");
        return roundTrip(argv[1], argv[2]);
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}
