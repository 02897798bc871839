// Process entry: the tandemark executable with the application's own plugs.
#include "app/AppPlugs.h"
#include "app/Application.h"

int main(int argc, char** argv)
{
    return tmk::runTandemark(argc, argv, tmk::configureAppHub);
}
