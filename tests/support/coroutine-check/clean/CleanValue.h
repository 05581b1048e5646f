// Planted for the member-coroutine check: never compiled. Nothing here may be reported.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

class CleanValue {
public:
    QCoro::Task<int> fetch() const { return fetchIn(*this); }
    QCoro::Task<int> later() const;

private:
    static QCoro::Task<int> fetchIn(CleanValue self);
    static QCoro::Task<int> laterIn(CleanValue self) { co_return self.m_value; }
    int m_value = 0;
};

// A QObject guards `this` with QPointer across its awaits instead.
class CleanModel : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> reload();
};
