#pragma once
// The Firebird client library behind RAII objects: attachments, transactions and DSQL statements.
// SQL dialect 3, no character set (texts pass as their stored bytes). Every failure of the client
// library becomes a DatabaseError carrying the server's message text; a client library that cannot be
// found or used, a DatabaseClientMissing. The library is looked up by name at the first database
// operation, not linked. Only this folder includes the client library's own header.

#include "DatabaseClientMissing.h"
#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbStatement.h"
