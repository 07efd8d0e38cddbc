// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef STATUS_H
#define STATUS_H

// Every status line the server answers with, code and reason phrase, in one table. Most phrases
// are the standard ones (RFC 9110, section 15; RFC 4918, section 11); the rest are the program's
// own, which its clients have always been shown and some of them tell apart.
namespace Status {

constexpr char Ok[] = "200 OK";
constexpr char Locked200[] = "200 Locked"; // a lock granted or refreshed
constexpr char FileDeleted[] = "200 File deleted";
constexpr char FolderDeleted[] = "200 Dir deleted";
constexpr char Created[] = "201 Created";
constexpr char Accepted[] = "202 Accepted";
constexpr char NoContent[] = "204 No Content";
constexpr char PartialContent[] = "206 Partial Content";
constexpr char MultiStatus[] = "207 Multi-Status";
constexpr char SeeOther[] = "303 See Other";
constexpr char NotModified[] = "304 Not Modified";
constexpr char BadRequest[] = "400 Bad Request";
constexpr char Unauthorized[] = "401 Unauthorized";
constexpr char AuthorizationRequired[] = "401 Authorization Required";
constexpr char Forbidden[] = "403 Forbidden";
constexpr char NotFound[] = "404 Not Found";
constexpr char MethodNotAllowed[] = "405 Method Not Allowed";
constexpr char Conflict[] = "409 Conflict";
constexpr char LengthRequired[] = "411 Length Required";
constexpr char PreconditionFailed[] = "412 Precondition Failed";
constexpr char NameExists[] = "412 Name exists";
constexpr char PayloadTooLarge[] = "413 Payload Too Large";
constexpr char UriTooLong[] = "414 URI Too Long";
constexpr char UnsupportedMediaType[] = "415 Unsupported Media Type";
constexpr char RangeNotSatisfiable[] = "416 Range Not Satisfiable";
constexpr char MisdirectedRequest[] = "421 Misdirected Request";
constexpr char Locked[] = "423 Locked";
constexpr char TooManyRequests[] = "429 Too Many Requests";
constexpr char HeaderFieldsTooLarge[] = "431 Request Header Fields Too Large";
constexpr char ChecksumMismatch[] = "460 Checksum Mismatch"; // the tus protocol's checksum extension
constexpr char CannotReadFile[] = "500 Can't read file";
constexpr char NetworkReadError[] = "500 Network read error";
constexpr char RenameFailed[] = "500 Rename Failed";
constexpr char FileCopyError[] = "500 File copy error";
constexpr char FileCopyFailed[] = "500 File Copy Failed";
constexpr char MakePathFailed[] = "500 MKPATH Failed";
constexpr char NotImplemented[] = "501 Not Implemented";
constexpr char ServiceUnavailable[] = "503 Service Unavailable";
constexpr char InsufficientStorage[] = "507 Insufficient Storage";

// The number a status line starts with, e.g. 404.
constexpr int code(const char *status)
{
    return (status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0');
}

}

#endif
