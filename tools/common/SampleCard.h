#pragma once

class QWidget;

// A sample of a host's own card for card pages: a heading and a few lines.
QWidget *sampleCard();
