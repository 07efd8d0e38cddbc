#ifndef REPLYTABLE_H
#define REPLYTABLE_H

class Configuration;
class HTTP_Request;
class Response;

// Which reply answers a request of a shared folder: the one place that ties methods to reply classes.
struct ReplyKind
{
    // How the worker calls the reply.
    enum Operation { Plain, Root, RootAndProfile };

    const char *code; // the reply's object name; equal codes reuse the reply on a connection
    Response *(*make)(Configuration *conf, HTTP_Request *request);
    Operation operation;
};

// The kind for the request's method (and, for PROPFIND, its User-Agent); null for method 0.
const ReplyKind *replyKindFor(const HTTP_Request &request);

#endif
